#!/usr/bin/env bash
# Runs the tests again under the sanitizers, each in a build tree of its own:
#   build/asan  AddressSanitizer + UndefinedBehaviorSanitizer on every target,
#               and the whole suite, the real program included;
#   build/tsan  ThreadSanitizer, only the tests whose code runs on several
#               threads (label "threads"), and only the targets they need.
# Any report fails the test it comes from, and with it this script; the only
# reports suppressed are from inside uninstrumented system libraries, listed
# with their reasons in tools/sanitizers/. Prints the time each stage took.
#
#   scripts/test-sanitizers.sh [asan] [tsan]     default: both
set -uo pipefail
cd "$(dirname "$0")/.."

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(asan tsan)
for stage in "${stages[@]}"; do
  case $stage in asan|tsan) ;; *) echo "usage: $0 [asan] [tsan]" >&2; exit 2 ;; esac
done

supp=$PWD/tools/sanitizers
jobs=$(nproc)
failed=()
times=()

# timed <label> <command...>: runs the command, notes its time and failure.
timed() {
  local label=$1 start=$SECONDS rc
  shift
  echo "== $label"
  "$@"
  rc=$?
  times+=("$(printf '%-16s %4d s%s' "$label" $((SECONDS - start)) "$([ $rc -ne 0 ] && echo "  FAILED ($rc)")")")
  [ $rc -ne 0 ] && failed+=("$label")
  return $rc
}

# -O1 -g1: what the sanitizers' own guides advise; line tables are all a
# report's stack needs, and the build (most of this stage's time) is a
# quarter faster than with -O2 -g. ccache, where there is one, serves reruns.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
configure() {  # configure <dir> <sanitizers>
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYHARP_WERROR=ON \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    "${launcher[@]}" -DKEYHARP_BENCH=OFF -DKEYHARP_SANITIZE="$2" >/dev/null
}

# The tests that need no server one per core, then the others one at a
# time: the end-to-end tests press keys on a shared X server. ctest takes
# repeated -L as "and".
run_suite() {  # run_suite <dir> [ctest options...]
  local dir=$1
  shift
  tools/with-test-services.sh bash -c '
    dir=$1 jobs=$2
    shift 2
    ctest --test-dir "$dir" --output-on-failure --timeout 600 --no-tests=error \
      -L "^unit$" -j "$jobs" "$@" || exit 1
    ctest --test-dir "$dir" --output-on-failure --timeout 600 --no-tests=error \
      -LE "^unit$" "$@"' run_suite "$dir" "$jobs" "$@"
}

for stage in "${stages[@]}"; do
  case $stage in
  asan)
    # halt_on_error: the first report ends the process with a failure, also
    # in the real program the end-to-end tests start. The leak check runs at
    # every exit. Left out: bank_samples_check, a Python check of the
    # committed samples that runs no compiled code.
    export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
    export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:report_error_type=1
    timed "asan configure" configure build/asan address,undefined &&
      timed "asan build" cmake --build build/asan -j "$jobs" &&
      timed "asan tests" run_suite build/asan -E '^bank_samples_check$'
    unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
    ;;
  tsan)
    # ignore_noninstrumented_modules: what Qt, glib and libpulse do inside
    # themselves is not checked (tools/sanitizers/tsan.supp says why).
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$supp/tsan.supp:print_suppressions=0
    timed "tsan configure" configure build/tsan thread &&
      timed "tsan build" cmake --build build/tsan --target keyharp_thread_tests -j "$jobs" &&
      timed "tsan tests" run_suite build/tsan -L '^threads$'
    unset TSAN_OPTIONS
    ;;
  esac
done

echo "== sanitizer stages"
printf '%s\n' "${times[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
