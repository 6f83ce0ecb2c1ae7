#!/usr/bin/env bash
# Leaves minizip's source, unpacked, in DEPS/minizip (kept for later runs;
# nothing is fetched while it is there), and prints nothing unless it fails.
#
#   scripts/fetch-minizip.sh DEPS
#
# Debian ships no minizip for mingw, so the Windows build compiles the unzip
# code from Debian's own minizip source package, fetched with `apt-get source`
# through an apt configuration of its own in DEPS/apt: the system's sources
# with deb-src types, and its own lists and cache. The system's apt
# configuration is read, never changed. scripts/build-windows.sh calls it.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DEPS" >&2
  exit 2
fi
mkdir -p "$1"
deps=$(cd "$1" && pwd)
[ -f "$deps/minizip/unzip.c" ] && exit 0

apt=$deps/apt
log=$apt/log
rm -rf "$apt" "$deps/minizip"
mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/src"

eval "$(apt-config shell SRCLIST Dir::Etc::sourcelist/f SRCPARTS Dir::Etc::sourceparts/d \
  MAIN Dir::Etc::main/f)"
# The system's sources as source-package sources: one-line files keep their
# deb lines as deb-src, deb822 files get "Types: deb-src".
if [ -f "$SRCLIST" ]; then
  sed -n -E 's/^[[:space:]]*deb(-src)?[[:space:]]+/deb-src /p' "$SRCLIST" | sort -u \
    >"$apt/sources.list"
else
  : >"$apt/sources.list"
fi
for f in "$SRCPARTS"*.list; do
  [ -f "$f" ] || continue
  sed -n -E 's/^[[:space:]]*deb(-src)?[[:space:]]+/deb-src /p' "$f" | sort -u \
    >"$apt/sources.list.d/$(basename "$f")"
done
for f in "$SRCPARTS"*.sources; do
  [ -f "$f" ] || continue
  sed -E 's/^Types:.*/Types: deb-src/I' "$f" >"$apt/sources.list.d/$(basename "$f")"
done

# Read first (APT_CONFIG): moves everything apt writes into $apt. The
# system's configuration fragments are still read (proxies, date checks),
# then $apt/apt.conf as the main file, which clears the system's update
# hooks (they concern the system's own lists) and takes in its main file.
cat >"$apt/apt-config" <<EOF
Dir::Etc::main "$apt/apt.conf";
Dir::Etc::sourcelist "$apt/sources.list";
Dir::Etc::sourceparts "$apt/sources.list.d";
Dir::State "$apt/state";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$apt/cache";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
EOF
{
  [ -f "$MAIN" ] && echo "#include \"$MAIN\";"
  echo '#clear APT::Update::Pre-Invoke;'
  echo '#clear APT::Update::Post-Invoke;'
  echo '#clear APT::Update::Post-Invoke-Success;'
  # Downloads land in folders of this build; apt's unprivileged download
  # user may not reach them.
  echo "APT::Sandbox::User \"$(id -un)\";"
} >"$apt/apt.conf"

# Sources of other origins may have no source packages; what counts is
# that minizip's is found.
APT_CONFIG=$apt/apt-config apt-get update >"$log" 2>&1 || true
if ! (cd "$apt/src" && APT_CONFIG=$apt/apt-config apt-get source --only-source minizip) \
    >>"$log" 2>&1; then
  cat "$log" >&2
  echo "fetch-minizip.sh: could not fetch the minizip source package" >&2
  exit 1
fi
unzip=$(find "$apt/src" -name unzip.c -path '*minizip*' -not -path '*/.pc/*' | head -n 1)
if [ -z "$unzip" ]; then
  echo "fetch-minizip.sh: no unzip.c in the minizip source package" >&2
  exit 1
fi
cp -r "$(dirname "$unzip")" "$deps/minizip.new"
mv "$deps/minizip.new" "$deps/minizip"
# The lists are only needed to fetch.
rm -rf "$apt/state/lists"
