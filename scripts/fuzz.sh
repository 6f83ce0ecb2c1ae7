#!/usr/bin/env bash
# Builds Keyharp's libFuzzer targets with clang and runs them one after the
# other, each for the given seconds, on a copy of its seed corpus (the
# repository is not written). Fails on any finding; an input that made a
# target fail is kept under build/fuzz/findings/.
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

failed=0
for area in wave unpack; do
  fuzzer=$build/tests/fuzz/keyharp_${area}_fuzz
  corpus=$work/$area/corpus
  log=$work/$area/log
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
    failed=1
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
    echo "---- last lines of keyharp_${area}_fuzz's log; inputs kept in $findings/$area:" >&2
    tail -n 60 "$log" >&2
  fi
done
exit "$failed"
