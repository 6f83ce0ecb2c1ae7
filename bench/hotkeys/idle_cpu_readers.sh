#!/usr/bin/env bash
# Idle CPU of the hotkeys with the evdev reader against the X11 reader, in the
# same run: hotkeys_idle (the piano's fifteen keys, the 10 ms poll, no window)
# with each reader, alternating, ROUNDS times; medians and their ratio.
# The evdev reader reads one silent fake keyboard (evdev_bed, under umockdev);
# the X11 one the current DISPLAY.
#
#   bench/hotkeys/idle_cpu_readers.sh [seconds=10] [rounds=5]
#
# Both readers let the poll rest while every key is up, so at rest both should
# read 0. The second pass holds left Shift down on each keyboard, so that the
# 10 ms poll never rests: the cost of reading itself, reader against reader.
#
# CPU is the on-CPU time of all the program's threads (/proc/PID/task/*/schedstat)
# over the window, after 3 s to settle, as % of one core.
set -euo pipefail

seconds=${1:-10}
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
idle=$here/hotkeys_idle
bed=$here/evdev_bed

if [ -z "${DISPLAY:-}" ]; then
  echo "idle_cpu_readers.sh: no DISPLAY; try: tools/with-test-services.sh $0 $*" >&2
  exit 1
fi
for exe in "$idle" "$bed"; do
  [ -x "$exe" ] || { echo "idle_cpu_readers.sh: not built: $exe" >&2; exit 1; }
done

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

sched_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'
}
now_ns() { date +%s%N; }

# measure PID: % of one core over the window.
measure() {
  local s0 w0 s1 w1
  sleep 3
  kill -0 "$1" 2>/dev/null || { echo "idle_cpu_readers.sh: the program ended early" >&2; exit 1; }
  s0=$(sched_ns "$1"); w0=$(now_ns)
  sleep "$seconds"
  s1=$(sched_ns "$1"); w1=$(now_ns)
  awk -v ds=$((s1 - s0)) -v dw=$((w1 - w0)) 'BEGIN {printf "%.4f\n", 100 * ds / dw}'
}

stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# run_pass LABEL HELD: sets x11_median and evdev_median.
run_pass() {
  local label=$1 held=$2 round pid child
  local x11=() evdev=()
  for round in $(seq "$rounds"); do
    [ "$held" = 1 ] && xdotool keydown Shift_L
    "$idle" x11 &
    pid=$!; pids=("$pid")
    x11+=("$(measure "$pid")")
    stop "$pid"
    [ "$held" = 1 ] && xdotool keyup Shift_L

    KEYHARP_BED_HELD=$held umockdev-wrapper "$bed" "$idle" evdev &
    pid=$!; pids=("$pid")
    child=
    for _ in $(seq 100); do
      child=$(pgrep -P "$pid" -f hotkeys_idle || true)
      [ -n "$child" ] && break
      sleep 0.05
    done
    [ -n "$child" ] || { echo "idle_cpu_readers.sh: the evdev program did not start" >&2; exit 1; }
    evdev+=("$(measure "$child")")
    stop "$pid"
    echo "  $label round $round: x11 ${x11[-1]} %  evdev ${evdev[-1]} %"
  done
  x11_median=$(median "${x11[@]}")
  evdev_median=$(median "${evdev[@]}")
  printf '%s: median of %s rounds of %s s, %% of one core\n' "$label" "$rounds" "$seconds"
  printf '  X11 reader    %8.4f %%\n' "$x11_median"
  printf '  evdev reader  %8.4f %%\n' "$evdev_median"
  awk -v a="$evdev_median" -v b="$x11_median" \
    'BEGIN {printf "  ratio evdev/X11  %s\n", (b > 0 ? sprintf("%.3f", a / b) : (a > 0 ? "inf" : "both 0"))}'
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

run_pass "at rest (every key up)" 0
run_pass "polling (left Shift held)" 1
