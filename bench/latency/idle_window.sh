#!/usr/bin/env bash
# Idle CPU of keyharp with its window shown, and with another window over it,
# against a bare Qt window in the same states, interleaved, as % of one core.
#
#   bench/latency/idle_window.sh PATH_TO_KEYHARP PATH_TO_BARE_WINDOW [seconds=60] [rounds=2]
#
# Each program is started with a temporary HOME and left alone for 3 s, then
# its on-CPU time is read over the window: the nanoseconds of its threads
# (/proc/PID/task/*/schedstat; a thread that ends within the window takes its
# time along, so a figure may come out a hair below zero), and utime+stime of
# the whole process (/proc/PID/stat, every thread, in clock ticks of 10 ms). "covered": a second bare window is put on top of it, the same size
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

hz=$(getconf CLK_TCK)
stat_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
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
  local program=$1 state=$2 pid cover window s0 w0 s1 w1 t0 t1 x y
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
  t0=$(stat_ticks "$pid"); s0=$(sched_ns "$pid"); w0=$(now_ns)
  sleep "$seconds"
  t1=$(stat_ticks "$pid"); s1=$(sched_ns "$pid"); w1=$(now_ns)
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  pids=()
  awk -v ds=$((s1 - s0)) -v dt=$((t1 - t0)) -v dw=$((w1 - w0)) -v hz="$hz" \
    'BEGIN {printf "%.4f %.4f\n", 100 * ds / dw, 100 * dt / hz / (dw / 1e9)}'
}

declare -A sum tick
for state in shown covered; do
  sum[$state,k]=0; sum[$state,b]=0; tick[$state,k]=0; tick[$state,b]=0
done
for ((r = 0; r < rounds; ++r)); do
  for state in shown covered; do
    if (( r % 2 == 0 )); then order="k b"; else order="b k"; fi
    for who in $order; do
      if [ "$who" = k ]; then m=$(measure "$keyharp" "$state"); else m=$(measure "$bare" "$state"); fi
      read -r v t <<<"$m"
      printf '  round %d %-7s %-8s schedstat %8.4f %%  stat %7.3f %%\n' "$r" "$state" \
        "$([ "$who" = k ] && echo keyharp || echo bare)" "$v" "$t"
      sum[$state,$who]=$(awk -v a="${sum[$state,$who]}" -v b="$v" 'BEGIN {print a + b}')
      tick[$state,$who]=$(awk -v a="${tick[$state,$who]}" -v b="$t" 'BEGIN {print a + b}')
    done
  done
done
printf 'idle CPU over %s s after 3 s, mean of %d rounds, %% of one core\n' "$seconds" "$rounds"
for state in shown covered; do
  awk -v s="$state" -v k="${sum[$state,k]}" -v b="${sum[$state,b]}" -v kt="${tick[$state,k]}" \
    -v bt="${tick[$state,b]}" -v n="$rounds" 'BEGIN {
    k /= n; b /= n; kt /= n; bt /= n
    worst = k > kt ? k : kt
    printf "  window %-7s keyharp %7.4f %% (stat %6.3f %%)  bare Qt window %7.4f %% (stat %6.3f %%)  difference %+7.4f %%  ratio %s  (goal: keyharp <= 0.05 %%: %s)\n",
      s, k, kt, b, bt, k - b, (b > 0 ? sprintf("%.2fx", k / b) : "n/a"), (worst <= 0.05 ? "met" : "NOT met") }'
done
