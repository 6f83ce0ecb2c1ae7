#!/usr/bin/env bash
# Idle CPU of a program on the current DISPLAY, as % of one core, against a
# reference measured in the same run: a plain Qt program whose 10 ms timer does
# one XQueryKeymap round trip per tick.
#
#   bench/hotkeys/idle_cpu.sh PATH_TO_PROGRAM [seconds=30]
#
# Each program is started, left alone for 3 s, then sampled over the window:
# utime+stime from /proc/PID/stat (clock ticks, as asked), and the on-CPU
# nanoseconds of all its threads from /proc/PID/task/*/schedstat (finer).
# The reference is keymap_timer_reference beside this script in the build
# folder, or KEYHARP_IDLE_REFERENCE. Both run with a temporary HOME, so a
# program that writes to the desktop leaves the user's own alone; each is asked
# to close with Esc on its window first, then terminated.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 PATH_TO_PROGRAM [seconds=30]" >&2
  exit 2
fi
program=$1
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
reference=${KEYHARP_IDLE_REFERENCE:-$here/keymap_timer_reference}

if [ -z "${DISPLAY:-}" ]; then
  echo "idle_cpu.sh: no DISPLAY; try: tools/with-test-services.sh $0 $*" >&2
  exit 1
fi
for exe in "$program" "$reference"; do
  [ -x "$exe" ] || { echo "idle_cpu.sh: not an executable: $exe" >&2; exit 1; }
done

hz=$(getconf CLK_TCK)
home=$(mktemp -d /tmp/keyharp-idle.XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT

# utime + stime in clock ticks (fields 14 and 15; the name in field 2 may hold spaces).
stat_ticks() {
  local rest
  rest=$(sed 's/^.*) //' "/proc/$1/stat")
  awk '{print $12 + $13}' <<<"$rest"
}
# On-CPU nanoseconds of every thread that is alive now.
sched_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'
}
now_ns() { date +%s%N; }

# Asks the program to close as a user would (Esc on its window), then makes sure.
stop() {
  local window
  window=$(xdotool search --pid "$1" --onlyvisible 2>/dev/null | head -n 1 || true)
  if [ -n "$window" ]; then
    xdotool windowactivate --sync "$window" key Escape >/dev/null 2>&1 || true
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  fi
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Sets result to "stat_percent sched_percent" for one program.
measure() {
  XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority} HOME=$home XDG_CONFIG_HOME=$home/.config \
    "$1" >"$home/out.log" 2>&1 &
  pid=$!
  sleep 3
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "idle_cpu.sh: $1 ended early:" >&2
    cat "$home/out.log" >&2
    exit 1
  fi
  local t0 s0 w0 t1 s1 w1
  t0=$(stat_ticks "$pid"); s0=$(sched_ns "$pid"); w0=$(now_ns)
  sleep "$seconds"
  t1=$(stat_ticks "$pid"); s1=$(sched_ns "$pid"); w1=$(now_ns)
  stop "$pid"
  pid=
  result=$(awk -v dt=$((t1 - t0)) -v ds=$((s1 - s0)) -v dw=$((w1 - w0)) -v hz="$hz" \
    'BEGIN {printf "%.4f %.4f\n", 100 * dt / hz / (dw / 1e9), 100 * ds / dw}')
}

measure "$program"
read -r program_stat program_sched <<<"$result"
measure "$reference"
read -r reference_stat reference_sched <<<"$result"

printf 'idle CPU over %s s, %% of one core    stat (utime+stime)   schedstat\n' "$seconds"
printf '  %-34s %10.3f %%         %8.4f %%\n' "$(basename "$program")" "$program_stat" "$program_sched"
printf '  %-34s %10.3f %%         %8.4f %%\n' "reference (Qt timer + XQueryKeymap)" \
  "$reference_stat" "$reference_sched"
awk -v a="$program_stat" -v b="$reference_stat" -v c="$program_sched" -v d="$reference_sched" \
  'BEGIN {printf "  ratio program/reference            %10s           %8s\n",
          (b > 0 ? sprintf("%.3f", a / b) : "n/a"), (d > 0 ? sprintf("%.3f", c / d) : "n/a")}'
