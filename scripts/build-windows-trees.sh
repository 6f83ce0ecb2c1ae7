#!/usr/bin/env bash
# Builds the two Windows trees: BUILD64/keyharp.exe (64-bit) with the portable
# core's unit tests and the tests that read the programs, and
# BUILD32/keyharp.exe (32-bit), with the same unit tests where wine's 32-bit
# half runs here. Both compile minizip from MINIZIP (scripts/fetch-minizip.sh).
#
#   scripts/build-windows-trees.sh MINIZIP BUILD64 BUILD32 [cmake --build options...]
#
# The paths are relative to the top of the source tree.
# KEYHARP_WINDOWS_TESTS=OFF builds only the programs. KEYHARP_WINE_DIR names
# the wine folder (tools/wine-run.sh) the build's Windows programs run in
# (default BUILD64/wine). scripts/build-windows.sh calls it, with
# SOURCE_DATE_EPOCH set.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 MINIZIP BUILD64 BUILD32 [cmake --build options...]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
minizip=$(cd "$1" && pwd)
build=$2
build32=$3
shift 3

tests=${KEYHARP_WINDOWS_TESTS:-ON}
wine_dir=${KEYHARP_WINE_DIR:-$PWD/$build/wine}
# The 32-bit tree's tests run where wine's 32-bit half does.
tests32=OFF
if [ "$tests" = ON ] && [ -x /usr/lib/wine/wine ] && tools/runs-i386.sh; then
  tests32=ON
elif [ "$tests" = ON ]; then
  echo "build-windows-trees.sh: no 32-bit wine here (scripts/install-deps.sh --windows); the 32-bit program is built without its tests" >&2
fi

# -O2, as on Linux (g++ 12 warns falsely at -O3 about std::string copies).
# The source folder's name is mapped away, so that no file name in a program
# says where it was built.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
release="-O2 -DNDEBUG -ffile-prefix-map=$PWD/=./"
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=$release"
  "-DCMAKE_CXX_FLAGS_RELEASE=$release" -DKEYHARP_WERROR=ON -DKEYHARP_BENCH=OFF
  -DKEYHARP_MINIZIP_SOURCE_DIR="$minizip" -DKEYHARP_WINE_DIR="$wine_dir" "${launcher[@]}")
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
    echo "build-windows-trees.sh: $exe, $(stat -c %s "$exe") bytes"
  fi
done
