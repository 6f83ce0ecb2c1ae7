#!/usr/bin/env bash
# Runs a command with the servers the tests talk to, each private to this run:
# a D-Bus session bus, an Xvfb display (chosen free by Xvfb itself), openbox on
# it, and a sound server with a null sink "nullsink" on a socket in a fresh
# directory. Everything started here is stopped when the command ends, whether
# it passed or not.
#
#   tools/with-test-services.sh ctest --test-dir build
#   KEYHARP_SOUND_SERVER=pipewire tools/with-test-services.sh ctest --test-dir build -L sound
#
# KEYHARP_SOUND_SERVER picks the sound server: pulseaudio (the default) or
# pipewire (PipeWire with WirePlumber and its PulseAudio service, what most
# current desktops run).
#
# Nothing here reaches the caller's desktop: the servers and the command get
# the private bus in DBUS_SESSION_BUS_ADDRESS (so nothing autolaunches a bus of
# its own, as libdbus does through dbus-launch when dbus-x11 is installed), a
# private XDG_RUNTIME_DIR and a private HOME for the servers. A desktop's own
# PulseAudio or PipeWire, which holds org.PulseAudio1 on the desktop's bus,
# never meets these.
#
# Exports DISPLAY, PULSE_SERVER, KEYHARP_PULSE_DIR (the sound server's
# directory), KEYHARP_SOUND_SERVER, DBUS_SESSION_BUS_ADDRESS and
# XDG_RUNTIME_DIR to the command, and KEYHARP_TEST_SERVICES=1 so that tests
# which need these servers fail instead of skipping when one is missing.
set -euo pipefail

sound=${KEYHARP_SOUND_SERVER:-pulseaudio}
case $sound in pulseaudio|pipewire) ;; *)
  echo "KEYHARP_SOUND_SERVER must be pulseaudio or pipewire, not $sound" >&2; exit 2 ;;
esac

. "$(dirname "$0")/services-common.sh"
services_begin keyharp-services

# What the caller's session leaves in the environment must not lead anywhere.
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY PULSE_SERVER PULSE_RUNTIME_PATH \
  PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

start_session_bus

# Xvfb writes the display number it picked to fd 3 once it is ready.
# -noreset: it would otherwise reset the keyboard (Num Lock included) each time
# its last client leaves.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 500); do [ -s "$work/display" ] && break; sleep 0.01; done
[ -s "$work/display" ] || fail "Xvfb" "$work/xvfb.log"
export DISPLAY=":$(tr -d '\n' <"$work/display")"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)

server="$work/$sound"
mkdir -m 700 "$server"
case $sound in
pulseaudio)
  PULSE_RUNTIME_PATH="$server" PULSE_STATE_PATH="$server" HOME="$server" \
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no -n \
      --load="module-null-sink sink_name=nullsink rate=44100 channels=2" \
      --load="module-native-protocol-unix auth-anonymous=1 socket=$server/native" \
      >"$work/pulse.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do [ -S "$server/native" ] && break; sleep 0.01; done
  [ -S "$server/native" ] || fail "PulseAudio" "$work/pulse.log"
  ;;
pipewire)
  # Their own configuration folders (empty: the installed defaults apply) and
  # sockets: PipeWire's in $server, its PulseAudio service's at $server/native.
  mkdir -p "$server/config" "$server/state"
  env_pw=(HOME="$server" XDG_CONFIG_HOME="$server/config" XDG_STATE_HOME="$server/state"
    PIPEWIRE_RUNTIME_DIR="$server" PULSE_RUNTIME_PATH="$server")
  env "${env_pw[@]}" pipewire >"$work/pipewire.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do [ -S "$server/pipewire-0" ] && break; sleep 0.01; done
  [ -S "$server/pipewire-0" ] || fail "PipeWire" "$work/pipewire.log"
  env "${env_pw[@]}" wireplumber >"$work/wireplumber.log" 2>&1 &
  pids+=($!)
  env "${env_pw[@]}" pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do [ -S "$server/native" ] && break; sleep 0.01; done
  [ -S "$server/native" ] || fail "PipeWire's PulseAudio service" "$work/pipewire-pulse.log"
  # The null sink, made the default once the session manager has seen it.
  pactl -s "unix:$server/native" load-module module-null-sink sink_name=nullsink \
    rate=44100 channels=2 >/dev/null || fail "PipeWire's null sink" "$work/pipewire-pulse.log"
  for _ in $(seq 500); do
    pactl -s "unix:$server/native" set-default-sink nullsink 2>/dev/null &&
      pactl -s "unix:$server/native" info 2>/dev/null | grep -q '^Default Sink: nullsink$' && break
    sleep 0.01
  done
  pactl -s "unix:$server/native" info | grep -q '^Default Sink: nullsink$' ||
    fail "PipeWire's null sink as the default" "$work/wireplumber.log"
  ;;
esac
export PULSE_SERVER="unix:$server/native"
export KEYHARP_PULSE_DIR="$server"
export KEYHARP_SOUND_SERVER="$sound"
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
