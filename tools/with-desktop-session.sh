#!/usr/bin/env bash
# Runs a command inside what a desktop session leaves in the environment: a
# session bus in DBUS_SESSION_BUS_ADDRESS, an XDG_RUNTIME_DIR, and a sound
# server of the user's own that owns org.PulseAudio1 on that bus and listens
# at $XDG_RUNTIME_DIR/pulse/native. The test servers must keep clear of all of
# it: the suite is to pass unchanged inside it.
#
#   tools/with-desktop-session.sh bash scripts/test.sh
set -euo pipefail

. "$(dirname "$0")/services-common.sh"
services_begin keyharp-desktop

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_session_bus

# As a session starts it: its default script, so it takes the bus name.
HOME="$work" pulseaudio --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  >"$work/pulse.log" 2>&1 &
pids+=($!)
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.PulseAudio1 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 1000); do owned && break; sleep 0.01; done
owned || { echo "the session's PulseAudio did not take org.PulseAudio1" >&2; cat "$work/pulse.log" >&2; exit 1; }
echo "with-desktop-session: bus $DBUS_SESSION_BUS_ADDRESS, org.PulseAudio1 owned by pid ${pids[1]}"

set +e
"$@"
rc=$?
set -e
exit $rc
