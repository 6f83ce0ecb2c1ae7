#!/usr/bin/env bash
# Builds the Debian package build/package/keyharp_<version>_amd64.deb from a
# Release build of its own (build/package/tree), with Debian's hardening
# flags. Its library dependencies are read from the program (dpkg-shlibdeps).
#   bash scripts/package.sh
# Install it with: apt-get install ./build/package/keyharp_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --package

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
