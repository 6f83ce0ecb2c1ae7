#!/usr/bin/env bash
# Checks a built keyharp .deb with the freedesktop and Debian validators, and
# that every place showing the version shows project(VERSION)'s.
#   tests/install/check_package.sh build/package/keyharp_<version>_amd64.deb
# Lintian fails it on errors and warnings; its informational tags are shown
# and kept. Those seen on Debian 12, and why they stay:
#   hardening-no-fortify-functions: built with _FORTIFY_SOURCE=2, but the
#     program calls no libc function that has a checked variant;
#   binary-has-unneeded-section .comment: CPack strips with plain `strip`,
#     which keeps the compiler's version note (a few hundred bytes);
#   spelling-error-in-binary: byte runs inside the embedded sample archive
#     and Qt's strings, not words of ours.
set -uo pipefail
deb=${1:?usage: $0 package.deb}
cd "$(dirname "$0")/../.."

tree=$(mktemp -d /tmp/keyharp-deb.XXXXXX)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree" || exit 1
failed=()
check() {  # check <what> <command...>
  local what=$1
  shift
  if ! "$@"; then
    echo "check_package: $what: FAILED"
    failed+=("$what")
  fi
}

id=$(sed -n 's/^set(KEYHARP_APP_ID \(.*\))$/\1/p' CMakeLists.txt)
version=$(sed -n 's/^project(keyharp VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
desktop=$tree/usr/share/applications/$id.desktop
metainfo=$tree/usr/share/metainfo/$id.metainfo.xml

check "desktop-file-validate" desktop-file-validate "$desktop"
# validate-tree also matches the metainfo with the desktop entry and icons.
# --no-net: the machines running this reach no web site to check links on.
appstream() {
  local out rc
  out=$(appstreamcli validate-tree --no-net --explain "$tree" 2>&1)
  rc=$?
  echo "$out"
  # Pedantic remarks (P:) pass; errors, warnings and infos do not.
  [ $rc -eq 0 ] && ! grep -q '^[EWI]:' <<<"$out"
}
check "appstreamcli validate-tree" appstream
# The software centre finds the program by its command only through this.
provides_programs() {
  local program ok=0
  for program in "$tree"/usr/bin/*; do
    grep -q "<binary>$(basename "$program")</binary>" "$metainfo" ||
      { echo "check_package: the metainfo does not provide $(basename "$program")"; ok=1; }
  done
  return $ok
}
check "metainfo provides" provides_programs
# The manual page and the program's messages send users to files of the doc
# folder (the README, the udev rule); each must be in the package. The
# program's texts may be stored as UTF-16 (Qt's string literals), hence the
# second strings. The manual names at least the README, so the check never
# passes on an empty list.
docs_named_are_shipped() {
  local path ok=0 named
  named=$( {
    zcat "$tree/usr/share/man/man1/keyharp.1.gz" | sed 's/\\-/-/g'  # roff's escaped hyphens
    strings -a "$tree/usr/bin/keyharp"
    strings -a -el "$tree/usr/bin/keyharp"
  } | grep -o '/usr/share/doc/keyharp/[A-Za-z0-9._-]*' | sed 's/\.$//' | sort -u)
  grep -qx '/usr/share/doc/keyharp/README.md.gz' <<<"$named" ||
    { echo "check_package: the manual page does not name /usr/share/doc/keyharp/README.md.gz"; ok=1; }
  for path in $named; do
    [ -f "$tree$path" ] || { echo "check_package: $path is named but not in the package"; ok=1; }
  done
  return $ok
}
check "documents named" docs_named_are_shipped
check "lintian" lintian --allow-root --fail-on error,warning --display-info "$deb"

same_version() {  # same_version <where> <found>
  [ "$2" = "$version" ] || { echo "check_package: $1 says '$2', project(VERSION) says '$version'"; return 1; }
}
check "package version" same_version "the package" "$(dpkg-deb -f "$deb" Version)"
check "changelog version" same_version "the changelog" \
  "$(zcat "$tree/usr/share/doc/keyharp/changelog.gz" | sed -n '1s/^keyharp (\([^)]*\)).*/\1/p')"
check "metainfo release" same_version "the newest metainfo release" \
  "$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)"
check "manual page version" same_version "the manual page" \
  "$(zcat "$tree/usr/share/man/man1/keyharp.1.gz" | sed -n 's/^\.TH .*"Keyharp \([^"]*\)".*/\1/p')"

if [ ${#failed[@]} -ne 0 ]; then
  echo "check_package: failed: ${failed[*]}"
  exit 1
fi
echo "check_package: $deb passes"
