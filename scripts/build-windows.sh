#!/usr/bin/env bash
# Cross-builds Keyharp for 64-bit Windows into build/windows: keyharp.exe, one
# statically linked file, and the portable core's unit tests (run them under
# wine with `ctest --test-dir build/windows`, or scripts/test.sh's windows
# stage).
#
#   scripts/build-windows.sh [cmake --build options...]
#
# Installs what is missing (scripts/install-deps.sh --windows; only that step
# needs root). Debian ships no minizip for mingw, so the unzip code is built
# from Debian's own minizip source package, fetched once with `apt-get source`
# through an apt configuration of its own under build/windows/apt: the
# system's sources with deb-src types, and its own lists and cache. The
# system's apt configuration is read, never changed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows

build=build/windows
deps=$PWD/$build/deps
mkdir -p "$deps"

# fetch_minizip: leaves the unpacked source in $deps/minizip (kept for later
# runs) and prints nothing unless it fails.
fetch_minizip() {
  [ -f "$deps/minizip/unzip.c" ] && return 0
  local apt=$deps/apt log=$deps/apt/log
  rm -rf "$apt" "$deps/minizip"
  mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/src"

  local SRCLIST SRCPARTS MAIN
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
  local f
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
    echo "build-windows.sh: could not fetch the minizip source package" >&2
    return 1
  fi
  local unzip
  unzip=$(find "$apt/src" -name unzip.c -path '*minizip*' -not -path '*/.pc/*' | head -n 1)
  if [ -z "$unzip" ]; then
    echo "build-windows.sh: no unzip.c in the minizip source package" >&2
    return 1
  fi
  cp -r "$(dirname "$unzip")" "$deps/minizip.new"
  mv "$deps/minizip.new" "$deps/minizip"
}
fetch_minizip

# The fetched lists are only needed to fetch.
rm -rf "$deps/apt/state/lists"

# -O2, as on Linux (g++ 12 warns falsely at -O3 about std::string copies).
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DKEYHARP_WERROR=ON -DKEYHARP_BENCH=OFF \
  -DKEYHARP_MINIZIP_SOURCE_DIR="$deps/minizip" "${launcher[@]}" >/dev/null
# The build runs Windows programs (the archive packer, the tests when they
# are listed): one wine server for all of them.
tools/wine-run.sh "$build/wine" --server cmake --build "$build" "$@"
if [ -f "$build/keyharp.exe" ]; then
  echo "build-windows.sh: $build/keyharp.exe, $(stat -c %s "$build/keyharp.exe") bytes"
fi
