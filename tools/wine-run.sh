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
# printed to stderr and kept in <wine-dir>/boot-seconds. Where wine's 32-bit
# half runs (scripts/install-deps.sh), it is a WoW64 prefix that runs both
# 32- and 64-bit programs; a prefix made before that half was there is
# brought up to it on next use.
#
# 64-bit programs (and wine's own, cmd, reg, notepad) start through the
# 64-bit loader, /usr/lib/wine/wine64; 32-bit ones through the 32-bit one.
# Debian's /usr/bin/wine starts every program through the 32-bit loader when
# it is installed, which costs a 64-bit program a detour (and, where 32-bit
# programs run only through qemu, an emulated one).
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

wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
[ -x "$wine64" ] || wine64=$(command -v wine64 || command -v wine)
# The 32-bit loader counts only where 32-bit programs run.
has_wine32() {
  [ -x "$wine32" ] && "$(dirname "$0")/runs-i386.sh"
}

# loader <program>: the wine loader for a program, by its PE header's machine
# field (0x14c: 32-bit x86); wine's own programs by name are 64-bit.
loader() {
  local offset machine
  if [ -f "$1" ]; then
    offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
    if [ -n "$offset" ]; then
      machine=$(od -An -tx2 -j$((offset + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
      if [ "$machine" = 014c ]; then
        echo "$wine32"
        return
      fi
    fi
  fi
  echo "$wine64"
}

boot() {
  exec 9>"$dir/boot.lock"
  flock 9
  # --init makes the prefix; --update adds the 32-bit half (syswow64) to one
  # made without it.
  local how=""
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    how=--init
  elif [ ! -f "$dir/wow64" ] && has_wine32; then
    how=--update
  fi
  if [ -n "$how" ]; then
    local start end
    start=$(date +%s.%N)
    if ! "$wine64" wineboot "$how" >"$dir/boot.log" 2>&1 || ! wineserver --wait >>"$dir/boot.log" 2>&1; then
      cat "$dir/boot.log" >&2
      echo "wine-run.sh: could not make the wine prefix $WINEPREFIX" >&2
      exit 1
    fi
    end=$(date +%s.%N)
    if has_wine32; then
      : >"$dir/wow64"
    fi
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", b - a }' >"$dir/boot-seconds"
    echo "wine-run.sh: wine prefix made ($how) in $(cat "$dir/boot-seconds") s" >&2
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
    "$wine64" cmd /c exit </dev/null >/dev/null 2>&1 || true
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
  exec "$(loader "$1")" "$@"
  ;;
esac
