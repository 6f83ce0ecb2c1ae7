#!/usr/bin/env bash
# Idle CPU of keyharp with its window shown, and with another window over it,
# against a bare Qt window in the same states, interleaved, as % of one core.
#
#   bench/latency/idle_window.sh PATH_TO_KEYHARP PATH_TO_BARE_WINDOW [seconds=60] [rounds=2]
#
# Each program is started with a temporary HOME and left alone for 3 s, then
# its threads' on-CPU time (/proc/PID/task/*/schedstat) is read over the
# window. "covered": a second bare window is put on top of it, the same size
# at the same place, and given the focus. The order within a round alternates.
# Run under tools/with-test-services.sh. Figures only.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 PATH_TO_KEYHARP PATH_TO_BARE_WINDOW [seconds=60] [rounds=2]" >&2
  exit 2
fi
keyharp=$1
bare=$2
seconds=${3:-60}
rounds=${4:-2}
[ -n "${DISPLAY:-}" ] || { echo "idle_window.sh: no DISPLAY" >&2; exit 1; }

home=$(mktemp -d /tmp/keyharp-idle-window.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT

sched_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
now_ns() { date +%s%N; }
window_of() {
  local w=
  for _ in $(seq 100); do
    w=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}

# Prints the % of one core that program $1 used in state $2 (shown|covered).
measure() {
  local program=$1 state=$2 pid cover window s0 w0 s1 w1 x y
  rm -rf "$home/h" && mkdir -p "$home/h"
  HOME=$home/h XDG_CONFIG_HOME=$home/h/.config "$program" >"$home/out.log" 2>&1 &
  pid=$!
  pids=("$pid")
  window=$(window_of "$pid")
  [ -n "$window" ] || { echo "idle_window.sh: no window from $program" >&2; cat "$home/out.log" >&2; exit 1; }
  if [ "$state" = covered ]; then
    "$bare" >/dev/null 2>&1 &
    cover=$!
    pids+=("$cover")
    local cw
    cw=$(window_of "$cover")
    eval "$(xdotool getwindowgeometry --shell "$window")"
    x=$X y=$Y
    xdotool windowmove --sync "$cw" "$x" "$y" windowraise "$cw" windowactivate --sync "$cw" >/dev/null 2>&1 || true
  fi
  sleep 3
  s0=$(sched_ns "$pid"); w0=$(now_ns)
  sleep "$seconds"
  s1=$(sched_ns "$pid"); w1=$(now_ns)
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  pids=()
  awk -v ds=$((s1 - s0)) -v dw=$((w1 - w0)) 'BEGIN {printf "%.4f\n", 100 * ds / dw}'
}

declare -A sum
for state in shown covered; do
  sum[$state,k]=0; sum[$state,b]=0
done
for ((r = 0; r < rounds; ++r)); do
  for state in shown covered; do
    if (( r % 2 == 0 )); then order="k b"; else order="b k"; fi
    for who in $order; do
      if [ "$who" = k ]; then v=$(measure "$keyharp" "$state"); else v=$(measure "$bare" "$state"); fi
      printf '  round %d %-7s %-8s %8.4f %%\n' "$r" "$state" "$([ "$who" = k ] && echo keyharp || echo bare)" "$v"
      sum[$state,$who]=$(awk -v a="${sum[$state,$who]}" -v b="$v" 'BEGIN {print a + b}')
    done
  done
done
printf 'idle CPU over %s s after 3 s, mean of %d rounds, %% of one core\n' "$seconds" "$rounds"
for state in shown covered; do
  awk -v s="$state" -v k="${sum[$state,k]}" -v b="${sum[$state,b]}" -v n="$rounds" 'BEGIN {
    k /= n; b /= n
    printf "  window %-7s keyharp %7.4f %%  bare Qt window %7.4f %%  difference %+7.4f %%  ratio %s  (goal: keyharp <= 0.05 %%: %s)\n",
      s, k, b, k - b, (b > 0 ? sprintf("%.2fx", k / b) : "n/a"), (k <= 0.05 ? "met" : "NOT met") }'
done
