#!/usr/bin/env bash
# Installs what is missing, builds Keyharp with warnings as errors and runs
# every test against private X and PulseAudio servers; the sound tests again
# against PipeWire; the Windows builds' tests (64- and 32-bit) under wine and
# the Windows download rebuilt and compared byte for byte; then the suite again
# under the sanitizers, and a short run of each fuzz target. Every stage runs
# even when an earlier one failed; the exit code says whether all passed. Each
# stage prints its time, and the end repeats what failed, so that the last
# lines of the output say why. Stage names as arguments run only those stages
# (e.g. `scripts/test.sh windows`).
set -uo pipefail
cd "$(dirname "$0")/.."

wanted=("$@")

scripts/install-deps.sh --tests || exit 1

failed=()
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
stage() {  # stage <name> <command...>
  local name=$1 start=$SECONDS
  shift
  if [ ${#wanted[@]} -ne 0 ] && ! printf '%s\n' "${wanted[@]}" | grep -qxF "$name"; then
    return 0
  fi
  echo "=== $name"
  if "$@" 2>&1 | tee "$logs/$name"; then
    echo "=== $name: passed in $((SECONDS - start)) s"
  else
    echo "=== $name: FAILED after $((SECONDS - start)) s"
    failed+=("$name")
  fi
}

# What a failed stage's log says of its failures (the build's errors, the
# failed tests and their failed checks), then its last lines.
summary() {  # summary <log>
  grep -aE '^FAILED: | error: |\*\*\*(Failed|Timeout|Exception)|^\[  FAILED  \]|tests failed out of|^ +[0-9]+ - .* \(' "$1" |
    tail -n 40
  echo "--- its last lines:"
  tail -n 15 "$1"
}

# ccache, where there is one, serves reruns of the build stages.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# -g1: line tables are all a failing test's stack needs, and the build (most
# of this stage's time) is a quarter faster than with -g.
suite() {
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYHARP_WERROR=ON \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    "${launcher[@]}" >/dev/null || return 1
  local start=$SECONDS
  cmake --build build/test || return 1
  echo "=== tests: built in $((SECONDS - start)) s"
  # The tests that need no server one per core; the others one at a time:
  # the end-to-end tests press keys on a shared X server.
  ctest --test-dir build/test --output-on-failure --timeout 600 --no-tests=error -L '^unit$' \
    -j "$(nproc)" || return 1
  tools/with-test-services.sh ctest --test-dir build/test --output-on-failure --timeout 600 \
    --no-tests=error -LE '^unit$'
}

# The player's sound tests and one note of the real program (label "sound")
# against PipeWire's PulseAudio service, what most current desktops run.
sound_on_pipewire() {
  KEYHARP_SOUND_SERVER=pipewire tools/with-test-services.sh ctest --test-dir build/test \
    --output-on-failure --timeout 600 --no-tests=error -L '^sound$'
}

# The Windows builds (scripts/build-windows.sh) under wine, the 64-bit one's
# tests and then the 32-bit one's (where wine runs 32-bit programs): unit
# tests two at a time, then the others one at a time, with the same private
# servers and one wine server for the whole run. Each unit test takes about a
# second under wine, each other one under half a minute: a hung one is cut off
# well before it could hold up the whole run. Then the programs and the zip
# are built again in another folder and compared byte for byte.
windows() {
  local start=$SECONDS
  scripts/build-windows.sh || return 1
  echo "=== windows: built in $((SECONDS - start)) s"
  tools/with-test-services.sh tools/wine-run.sh build/windows/wine --server bash -c '
    windows_tests() {  # windows_tests <build dir> [emulated]
      ctest --test-dir "$1" --output-on-failure --timeout 120 --no-tests=error -L "^unit$" \
        -j "$(nproc)" || again "$@" || return 1
      ctest --test-dir "$1" --output-on-failure --timeout 300 --no-tests=ignore -LE "^unit$" || again "$@"
    }
    # Through qemu, a 32-bit wine process now and then dies of a segfault in
    # the emulator as it exits, after its test has passed: there, what failed
    # runs once more, and the log keeps both runs.
    again() {  # again <build dir> [emulated]
      [ "${2:-}" = emulated ] || return 1
      echo "=== windows: through qemu, the failed tests once more"
      ctest --test-dir "$1" --output-on-failure --timeout 300 --rerun-failed
    }
    start=$SECONDS
    windows_tests build/windows || exit 1
    echo "=== windows: 64-bit tests in $((SECONDS - start)) s"
    if grep -qx "KEYHARP_TESTS:BOOL=ON" build/windows-i686/CMakeCache.txt 2>/dev/null; then
      start=$SECONDS
      if [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
        windows_tests build/windows-i686 emulated || exit 1
      else
        windows_tests build/windows-i686 || exit 1
      fi
      echo "=== windows: 32-bit tests in $((SECONDS - start)) s"
    else
      echo "=== windows: no 32-bit wine here, the 32-bit tests left out"
    fi
    start=$SECONDS
    scripts/check-reproducible.sh windows || exit 1
    echo "=== windows: rebuilt and compared in $((SECONDS - start)) s"'
}

start_all=$SECONDS
stage "tests" suite
stage "sound on PipeWire" sound_on_pipewire
stage "windows" windows
stage "sanitizers" scripts/test-sanitizers.sh
stage "package" scripts/test-package.sh build/test
stage "fuzz" scripts/fuzz.sh 60

if [ ${#failed[@]} -ne 0 ]; then
  for name in "${failed[@]}"; do
    echo "=== what failed in $name:"
    summary "$logs/$name"
  done
  echo "test.sh: failed after $((SECONDS - start_all)) s: ${failed[*]}"
  exit 1
fi
echo "test.sh: every stage passed in $((SECONDS - start_all)) s"
