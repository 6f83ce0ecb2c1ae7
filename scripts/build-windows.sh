#!/usr/bin/env bash
# Cross-builds Keyharp for Windows: build/windows/keyharp.exe (64-bit), one
# statically linked file, with the portable core's unit tests (run them under
# wine with `ctest --test-dir build/windows`, or scripts/test.sh's windows
# stage); build/windows-i686/keyharp.exe (32-bit), with the same tests where
# wine's 32-bit half runs here; and the download for Windows users,
# build/windows/keyharp-<version>-windows.zip.
#
#   scripts/build-windows.sh [cmake --build options...]
#
# The programs and the zip are reproducible: the same commit gives the same
# bytes in any folder, on any machine with the same Debian packages (dates
# from SOURCE_DATE_EPOCH, by default the commit's time; no link time in the
# PE headers; the source folder left out; the zip's files in a fixed order
# with fixed times). scripts/check-reproducible.sh builds a second time
# elsewhere and compares.
#
# KEYHARP_WINDOWS_TESTS=OFF builds only the programs and the zip.
# KEYHARP_WINE_DIR names the wine folder (tools/wine-run.sh) that the build's
# Windows programs run in (default build/windows/wine).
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

# The commit's time stands for "now" wherever a date would be written.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH

tests=${KEYHARP_WINDOWS_TESTS:-ON}
wine_dir=${KEYHARP_WINE_DIR:-$PWD/$build/wine}
# The 32-bit tree's tests run where wine's 32-bit half does.
tests32=OFF
if [ "$tests" = ON ] && [ -x /usr/lib/wine/wine ] && tools/runs-i386.sh; then
  tests32=ON
elif [ "$tests" = ON ]; then
  echo "build-windows.sh: no 32-bit wine here (scripts/install-deps.sh --windows); the 32-bit program is built without its tests" >&2
fi

# -O2, as on Linux (g++ 12 warns falsely at -O3 about std::string copies).
# The source folder's name is mapped away, so that no file name in a program
# says where it was built.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
release="-O2 -DNDEBUG -ffile-prefix-map=$PWD/=./"
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=$release"
  "-DCMAKE_CXX_FLAGS_RELEASE=$release" -DKEYHARP_WERROR=ON -DKEYHARP_BENCH=OFF
  -DKEYHARP_MINIZIP_SOURCE_DIR="$deps/minizip" -DKEYHARP_WINE_DIR="$wine_dir" "${launcher[@]}")
build32=build/windows-i686
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${common[@]}" \
  -DKEYHARP_TESTS="$tests" -DKEYHARP_PROGRAM_I686="$PWD/$build32/keyharp.exe" \
  -DKEYHARP_WINE_32BIT="$tests32" >/dev/null
# The build runs Windows programs (the archive packer, the tests when they
# are listed): one wine server for all of them.
tools/wine-run.sh "$wine_dir" --server cmake --build "$build" "$@"

# The 32-bit program, with the portable core's tests where 32-bit wine runs,
# in the same wine prefix. It takes the samples' archive the 64-bit build
# packed (the same bytes: tests/bank checks the packer). The 64-bit build's
# tests read its imports and resources.
bank=$PWD/$build/soundbank/bank/keyharp_bank.zip
if [ -f "$bank" ]; then
  cmake -S . -B "$build32" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake "${common[@]}" \
    -DKEYHARP_TESTS="$tests32" -DKEYHARP_BANK_ZIP_PACKED="$bank" >/dev/null
  if [ "$tests32" = ON ]; then
    tools/wine-run.sh "$wine_dir" --server cmake --build "$build32" "$@"
  else
    cmake --build "$build32" --target keyharp
  fi
fi
for exe in "$build/keyharp.exe" "$build32/keyharp.exe"; do
  if [ -f "$exe" ]; then
    echo "build-windows.sh: $exe, $(stat -c %s "$exe") bytes"
  fi
done

# The download: both programs, a README for Windows users with their
# checksums, the licences and credits; the zip's own checksum beside it.
package() {
  local version stage name
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  name=keyharp-$version-windows
  stage=$build/package/$name
  rm -rf "$build/package" "$build/$name.zip" "$build/$name.zip.sha256"
  mkdir -p "$stage"
  cp "$build/keyharp.exe" "$stage/keyharp.exe"
  if [ -f "$build32/keyharp.exe" ]; then
    cp "$build32/keyharp.exe" "$stage/keyharp-32bit.exe"
  fi
  # Text files with Windows line ends: Notepad before 10 1809 shows others
  # as one line.
  local crlf=(sed -e 's/\r$//' -e 's/$/\r/')
  "${crlf[@]}" data/raw/CREDITS >"$stage/SAMPLE-CREDITS.txt"
  local code_licence="MIT licence; its text is in LICENSE.txt."
  if [ -f LICENSE ]; then
    "${crlf[@]}" LICENSE >"$stage/LICENSE.txt"
  else
    code_licence="MIT licence (its text is not part of this download yet)."
  fi
  local checksums
  checksums=$(cd "$stage" && sha256sum -- *.exe | sed 's/^/    /')
  CHECKSUMS=$checksums VERSION=$version CODE_LICENCE=$code_licence python3 - \
    packaging/windows/README.txt.in "$stage/README.txt" <<'PY'
import os, sys
text = open(sys.argv[1], encoding="utf-8").read()
for key in ("VERSION", "CHECKSUMS", "CODE_LICENCE"):
    text = text.replace(f"@{key}@", os.environ[key])
open(sys.argv[2], "w", encoding="utf-8", newline="\r\n").write(text)
PY
  # Folders first, then files, each sorted by name; every entry dated
  # SOURCE_DATE_EPOCH (UTC), with fixed permissions.
  python3 - "$build/package" "$name" "$build/$name.zip" <<'PY'
import os, sys, time, zipfile
root, top, out = sys.argv[1:]
stamp = max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800)  # a zip's dates begin in 1980
date = time.gmtime(stamp)[:6]
entries = []
for folder, dirs, files in os.walk(os.path.join(root, top)):
    rel = os.path.relpath(folder, root).replace(os.sep, "/")
    entries.append((rel + "/", None))
    entries += [(f"{rel}/{f}", os.path.join(folder, f)) for f in files]
with zipfile.ZipFile(out, "w") as z:
    for name, path in sorted(entries, key=lambda e: (e[1] is not None, e[0])):
        info = zipfile.ZipInfo(name, date)
        info.create_system = 3
        if path is None:
            info.external_attr = (0o40755 << 16) | 0x10
            z.writestr(info, b"")
        else:
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
PY
  (cd "$build" && sha256sum "$name.zip" >"$name.zip.sha256")
  echo "build-windows.sh: $build/$name.zip"
  sed 's/^/build-windows.sh:   /' <<<"$checksums"
}
if [ -f "$build/keyharp.exe" ]; then
  package
fi
