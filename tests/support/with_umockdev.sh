#!/bin/sh
# Runs a test program with umockdev's preload library, which fakes sysfs, udev
# and device nodes for the tests that make input devices of their own. A
# program built with AddressSanitizer needs its runtime first in line, so it
# is preloaded ahead of umockdev's library.
#
#   tests/support/with_umockdev.sh PROGRAM [ARGS...]
set -eu
preload=libumockdev-preload.so.0
asan=$(ldd "$1" 2>/dev/null | awk '/libasan\.so/ {print $3; exit}')
[ -n "$asan" ] && preload="$asan:$preload"
LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}" exec "$@"
