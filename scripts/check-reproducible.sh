#!/usr/bin/env bash
# Builds again, from the same sources in a fresh folder elsewhere, what a
# first build made here, and compares the two byte for byte.
#   scripts/check-reproducible.sh windows  keyharp.exe, keyharp-32bit.exe and
#                                          the zip (after scripts/build-windows.sh)
#   scripts/check-reproducible.sh deb      the Debian package (after scripts/package.sh)
# The sources are this checkout's files as they are now (committed or not,
# untracked ones that git does not ignore included); the dates come from the
# same SOURCE_DATE_EPOCH (the last commit's time). The second build uses no
# compiler cache, so that it compiles everything anew. Exits 1 and names the
# files when any differ. The folder is removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-}
case $what in windows|deb) ;; *)
  echo "usage: $0 windows|deb" >&2; exit 2 ;;
esac

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
export CCACHE_DISABLE=1

# first_and_second <name>: the pairs of files to compare, this build's first.
case $what in
windows)
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt 2>/dev/null || true)
  files=(build/windows/keyharp.exe build/windows-i686/keyharp.exe
    "build/windows/keyharp-$version-windows.zip")
  ;;
deb)
  files=(build/package/keyharp_*_amd64.deb)
  ;;
esac
for f in "${files[@]}"; do
  if [ ! -f "$f" ]; then
    echo "check-reproducible.sh: $f is missing; build it first" >&2
    exit 1
  fi
done

copy=$(mktemp -d "${TMPDIR:-/tmp}/keyharp-rebuild.XXXXXX")
trap 'rm -rf "$copy"' EXIT
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -C "$copy" -xf -

log=$copy/build.log
case $what in
windows)
  # minizip's source as fetched here (the same Debian source package); the
  # archive packer runs in this build's wine prefix.
  mkdir -p "$copy/build/windows/deps"
  cp -r build/windows/deps/minizip "$copy/build/windows/deps/minizip"
  KEYHARP_WINDOWS_TESTS=OFF KEYHARP_WINE_DIR=$PWD/build/windows/wine \
    "$copy/scripts/build-windows.sh" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  ;;
deb)
  bash "$copy/scripts/package.sh" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  ;;
esac

differ=0
for f in "${files[@]}"; do
  if cmp -s "$f" "$copy/$f"; then
    echo "check-reproducible.sh: same bytes: $f ($(sha256sum <"$f" | cut -c1-16)...)"
  else
    echo "check-reproducible.sh: DIFFERENT: $f and $copy/$f" >&2
    cmp "$f" "$copy/$f" | head -n 1 >&2 || true
    differ=1
  fi
done
exit $differ
