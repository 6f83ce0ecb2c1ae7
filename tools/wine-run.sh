#!/usr/bin/env bash
# Runs Windows programs of a cross build under wine, in a wine prefix private
# to that build: the prefix, its HOME and everything wine writes stay in
# <wine-dir> (build/windows/wine); the caller's ~/.wine and home are never
# touched.
#
#   tools/wine-run.sh <wine-dir> <program.exe> [args...]
#       runs one program and passes on its exit code: the cross build's
#       CMAKE_CROSSCOMPILING_EMULATOR (test discovery, ctest, build tools).
#   tools/wine-run.sh <wine-dir> --server <command> [args...]
#       runs a command (ctest, a build) with one wine server kept running for
#       the prefix until it ends, so each program starts without bringing up
#       wine's server and services anew; stops that server at the end.
#   tools/wine-run.sh <wine-dir> --boot
#       only makes the prefix, if it is not there yet.
#
# The prefix is made on first use (wineboot, some seconds); its time is
# printed to stderr and kept in <wine-dir>/boot-seconds.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <wine-dir> <program.exe> [args...] | --server <command...> | --boot" >&2
  exit 2
fi
dir=$1
shift
mkdir -p "$dir/home"
dir=$(cd "$dir" && pwd)

export WINEPREFIX="$dir/prefix"
# A fresh prefix links its user's Desktop (and Documents, ...) to folders in
# $HOME; here that is a folder of this build.
export HOME="$dir/home"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer at boot, no menu entries or file associations
# written into the home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINESERVER WINELOADER

boot() {
  exec 9>"$dir/boot.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    local start end
    start=$(date +%s.%N)
    if ! wineboot --init >"$dir/boot.log" 2>&1 || ! wineserver --wait >>"$dir/boot.log" 2>&1; then
      cat "$dir/boot.log" >&2
      echo "wine-run.sh: could not make the wine prefix $WINEPREFIX" >&2
      exit 1
    fi
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", b - a }' >"$dir/boot-seconds"
    echo "wine-run.sh: wine prefix made in $(cat "$dir/boot-seconds") s" >&2
  fi
  flock -u 9
  exec 9>&-
}

# Wine's own services (services.exe, winedevice, ...) are started by the
# first program of a server and keep that program's open files: a pipe to
# ctest or to test discovery would then never close. So they are started by a
# program that has none open.
start_services() {
  if [ "${KEYHARP_WINE_STARTED:-}" != "$WINEPREFIX" ]; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
}

case $1 in
--boot)
  boot
  ;;
--server)
  shift
  boot
  # Inside a session of this prefix already: that one's server serves.
  [ "${KEYHARP_WINE_STARTED:-}" = "$WINEPREFIX" ] && exec "$@"
  # -p: stays up with no program running, until -k below.
  if ! wineserver -p; then
    echo "wine-run.sh: a wine server already runs for $WINEPREFIX (another session?)" >&2
    exit 1
  fi
  trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true' EXIT
  start_services
  export KEYHARP_WINE_STARTED=$WINEPREFIX
  "$@"
  ;;
*)
  boot
  start_services
  exec wine "$@"
  ;;
esac
