#!/usr/bin/env bash
# Builds the Debian package build/package/keyharp_<version>_amd64.deb from a
# Release build of its own (build/package/tree), with Debian's hardening
# flags. Its library dependencies are read from the program (dpkg-shlibdeps).
# Reproducible: the same commit gives the same bytes in any folder (dates from
# SOURCE_DATE_EPOCH, by default the commit's time; dpkg-buildflags maps the
# folder's name away); scripts/check-reproducible.sh deb builds it again
# elsewhere and compares.
#   bash scripts/package.sh
# Install it with: apt-get install ./build/package/keyharp_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --package

# The commit's time stands for "now" in the package's files and archives.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH

out=build/package
tree=$out/tree

# CMake takes the flags from the environment when it first configures a tree.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g  # stripped anyway
CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKEYHARP_TESTS=OFF -DKEYHARP_BENCH=OFF \
  -DKEYHARP_SCREENSHOT_URL="${KEYHARP_SCREENSHOT_URL:-}" >/dev/null
cmake --build "$tree"

rm -f "$out"/keyharp_*.deb
cpack --config "$tree/CPackConfig.cmake" -B "$PWD/$out" >/dev/null
rm -rf "$out/_CPack_Packages"
ls "$out"/keyharp_*.deb
