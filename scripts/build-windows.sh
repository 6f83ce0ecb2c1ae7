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
# Three steps, a script each: scripts/fetch-minizip.sh (Debian ships no
# minizip for mingw: its source package, fetched once into
# build/windows/deps), scripts/build-windows-trees.sh (both programs) and
# scripts/pack-windows.sh (the zip).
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
# needs root).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows

build=build/windows
build32=build/windows-i686
deps=$build/deps

# The commit's time stands for "now" wherever a date would be written.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH

scripts/fetch-minizip.sh "$deps"
scripts/build-windows-trees.sh "$deps/minizip" "$build" "$build32" "$@"
if [ -f "$build/keyharp.exe" ]; then
  scripts/pack-windows.sh "$build" "$build32"
fi
