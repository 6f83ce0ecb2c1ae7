#!/usr/bin/env bash
# Runs a command with the servers the tests talk to, each private to this run:
# an Xvfb display (chosen free by Xvfb itself), openbox on it, and a PulseAudio
# server with a null sink on a socket in a fresh directory. Everything started
# here is stopped when the command ends, whether it passed or not.
#
#   tools/with-test-services.sh ctest --test-dir build
#
# Exports DISPLAY, PULSE_SERVER and KEYHARP_PULSE_DIR (the server's directory)
# to the command, and KEYHARP_TEST_SERVICES=1 so that tests which need these
# servers fail instead of skipping when one is missing.
set -euo pipefail

work=$(mktemp -d /tmp/keyharp-services.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb writes the display number it picked to fd 3 once it is ready.
# -noreset: it would otherwise reset the keyboard (Num Lock included) each time
# its last client leaves.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 500); do [ -s "$work/display" ] && break; sleep 0.01; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)

pulse="$work/pulse"
mkdir -m 700 "$pulse"
PULSE_RUNTIME_PATH="$pulse" PULSE_STATE_PATH="$pulse" HOME="$pulse" XDG_RUNTIME_DIR="$pulse" \
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no -n \
    --load="module-null-sink sink_name=nullsink rate=44100 channels=2" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$pulse/native" \
    >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 500); do [ -S "$pulse/native" ] && break; sleep 0.01; done
[ -S "$pulse/native" ] || { echo "PulseAudio did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }
export PULSE_SERVER="unix:$pulse/native"
export KEYHARP_PULSE_DIR="$pulse"
export KEYHARP_TEST_SERVICES=1

# Wait until the window manager has taken the screen, or windowactivate fails.
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.01
done

set +e
"$@"
rc=$?
set -e
exit $rc
