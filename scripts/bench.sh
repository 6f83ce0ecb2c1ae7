#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all against private X and
# PulseAudio servers. Figures only: medians, and ratios against a reference
# measured in the same run. Takes about 40 minutes, most of it the latency
# bench's quiet minutes before each first press after a pause, its 200 presses
# for the tail and the idle minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEYHARP_TESTS=ON >/dev/null
cmake --build build/bench --target keyharp hotkey_tick_bench keymap_timer_reference \
  hotkeys_idle evdev_bed keyharp_player_bench keyharp_bank_bench keyharp_faults_bench \
  keyharp_latency_bench keyharp_output_probe

b=build/bench/bench
# The samples as they were before each began a few frames before its onset
# (they began 2 ms before it, fading in over those 2 ms).
samples_before=6d103d6
old_a4=$(mktemp /tmp/keyharp-old-a4.XXXXXX.wav)
trap 'rm -f "$old_a4"' EXIT
git show "$samples_before:data/raw/a4.wav" >"$old_a4"

echo '== samples: when each key is first heard (first frame above -47 dBFS), the samples before against now'
/usr/bin/python3 bench/bank/sample_onsets.py "$samples_before"
tools/with-test-services.sh bash -c "
  set -e
  echo '== hotkeys: one poll tick with the X11 reader vs one XQueryKeymap round trip'
  $b/hotkeys/hotkey_tick_bench 20000
  echo '== hotkeys: idle CPU of keyharp vs a plain 10 ms XQueryKeymap timer'
  $b/hotkeys/idle_cpu.sh build/bench/app/keyharp 30
  echo '== hotkeys: idle CPU with the evdev reader vs the X11 reader'
  $b/hotkeys/idle_cpu_readers.sh 10 5
  echo '== player: call to first sound, 40 notes at 8/s, 88 at once, CPU per note'
  $b/player/keyharp_player_bench
  echo '== latency: start-up vs a bare Qt window; key down to sound vs two floor clients (one with a thread per press), warm and each after 60 s without a key (3 rounds)'
  $b/latency/keyharp_latency_bench 40 60 10 3
  echo '== latency: key down to sound vs the floor clients, with the window of keyharp active'
  KEYHARP_BENCH_FOCUSED=1 $b/latency/keyharp_latency_bench 40 0 0
  echo '== latency: key down to sound with --record and without, 8 alternating runs of 40 presses, each against the thread-per-press floor'
  $b/latency/keyharp_latency_bench 0 0 0 0 40
  echo '== latency: key down to first sound above -47 dBFS, keyharp playing its a4 vs the floors playing the a4 of before, 200 presses each'
  KEYHARP_BENCH_SAMPLE=$old_a4 $b/latency/keyharp_latency_bench 200 0 0
  echo '== latency: the slow tail, p90 and p99 of 200 presses each vs the thread-per-press floor'
  $b/latency/keyharp_latency_bench 200 0 0
  echo '== idle: CPU of keyharp left alone, its window shown and covered, vs a bare Qt window'
  $b/latency/idle_window.sh build/bench/app/keyharp $b/latency/bare_qt_window 60 2
  echo '== sound bank: install_sound_bank vs unzip -qo'
  $b/bank/keyharp_bank_bench 9
  echo '== faults: start-up without a sound server, exit with notes sounding'
  $b/faults/keyharp_faults_bench
"

# The Windows output and poll timer, under wine (figures of wine's clock and
# of the converter wine's audio reaches; a real Windows has its own).
scripts/build-windows.sh >/dev/null
cmake -S . -B build/windows -DKEYHARP_BENCH=ON >/dev/null
tools/wine-run.sh build/windows/wine --server cmake --build build/windows --target poll_timer_bench >/dev/null
tools/with-test-services.sh bash -c "
  set -e
  echo '== windows: poll tick spacing vs a plain thread timer, and with the window minimised (wine)'
  tools/wine-run.sh build/windows/wine build/windows/bench/win32/poll_timer_bench.exe 500
"
echo '== sound: energy above 5.5 kHz (converter images) and 16 notes at once, Windows output (wine) vs Linux output'
/usr/bin/python3 bench/player/resampling_bench.py --linux build/bench/bench/player/keyharp_output_probe \
  --windows build/windows/tests/player/keyharp_output_probe.exe --wine-dir build/windows/wine
echo '== sound: key call to first sound, Windows output (wine) vs Linux output'
/usr/bin/python3 bench/player/output_latency_bench.py --linux build/bench/bench/player/keyharp_output_probe \
  --windows build/windows/tests/player/keyharp_output_probe.exe --wine-dir build/windows/wine
cmake -S . -B build/windows -DKEYHARP_BENCH=OFF >/dev/null
