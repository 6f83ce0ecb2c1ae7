#!/usr/bin/env bash
# Builds Keyharp's libFuzzer targets with clang and runs them, side by side
# where there are two cores, each for the given seconds, on a copy of its seed
# corpus (the repository is not written). Fails on any finding; an input that
# made a target fail is kept under build/fuzz/findings/.
#
#   scripts/fuzz.sh [seconds-per-target]     default 60
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds-per-target]" >&2
  exit 2
fi

build=build/fuzz
work=$(mktemp -d "${TMPDIR:-/tmp}/keyharp-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Quiet unless something fails.
if ! { CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DKEYHARP_WERROR=ON -DKEYHARP_FUZZ=ON -DKEYHARP_BENCH=OFF &&
       cmake --build "$build" --target keyharp_fuzzers; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "fuzz.sh: building the fuzz targets failed" >&2
  exit 1
fi
findings=$PWD/$build/findings

stat_of() {  # stat_of <log> <name>: one of libFuzzer's final statistics
  sed -n "s/^stat::$2: *//p" "$1" | tail -n 1
}

# fuzz_target <area>: one target's run; its summary line (and, when it
# failed, the end of its log) goes to $work/<area>/summary, and
# $work/<area>/failed says it failed.
fuzz_target() {
  local area=$1
  local fuzzer=$build/tests/fuzz/keyharp_${area}_fuzz
  local corpus=$work/$area/corpus
  local log=$work/$area/log
  local started result duration runs rate rss status cov ft corp
  mkdir -p "$corpus" "$work/$area/tmp" "$findings/$area"
  cp tests/fuzz/corpus/$area/* "$corpus/"

  started=$(date +%s.%N)
  # TMPDIR: the unpack target makes its scratch folders there, so nothing
  # it writes can outlive this run.
  if TMPDIR=$work/$area/tmp UBSAN_OPTIONS=print_stacktrace=1 "$fuzzer" "$corpus" \
      -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
      -artifact_prefix="$findings/$area/" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    : >"$work/$area/failed"
  fi
  duration=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
  runs=$(stat_of "$log" number_of_executed_units)
  rate=$(stat_of "$log" average_exec_per_sec)
  rss=$(stat_of "$log" peak_rss_mb)
  # The last status line: "#N DONE cov: C ft: F corp: U/S ...".
  status=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$status")
  printf 'keyharp_%s_fuzz: %s executions in %s s (%s/s), cov %s, ft %s, corpus %s, peak RSS %s MB: %s\n' \
    "$area" "${runs:-?}" "$duration" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${rss:-?}" "$result"
  if [[ $result != ok ]]; then
    echo "---- last lines of keyharp_${area}_fuzz's log; inputs kept in $findings/$area:"
    tail -n 60 "$log"
  fi
}

# A target keeps one core busy: with two or more cores they run side by
# side, each for the full time. A run that stops on an error fails too.
areas=(wave unpack midi)
declare -A running
for area in "${areas[@]}"; do
  mkdir -p "$work/$area"
  fuzz_target "$area" >"$work/$area/summary" 2>&1 &
  running[$area]=$!
  if [ "$(nproc)" -lt 2 ]; then
    wait "${running[$area]}" || : >"$work/$area/failed"
    unset "running[$area]"
  fi
done
for area in "${!running[@]}"; do
  wait "${running[$area]}" || : >"$work/$area/failed"
done
failed=0
for area in "${areas[@]}"; do
  cat "$work/$area/summary"
  if [ -e "$work/$area/failed" ]; then
    failed=1
    grep -q "^keyharp_${area}_fuzz: " "$work/$area/summary" || echo "keyharp_${area}_fuzz: FAILED"
  fi
done
exit "$failed"
