# Sourced by tools/with-test-services.sh and tools/with-desktop-session.sh:
# a fresh folder for servers started in the background, stopped (last
# started, first) and removed on exit, and a session bus of their own.
#
#   services_begin <name>   makes $work (/tmp/<name>.XXXXXX) and the exit trap
#   start_session_bus       a dbus-daemon --session on $work/bus, exported as
#                           DBUS_SESSION_BUS_ADDRESS
#   fail <what> <log>       says what did not start, shows its log, exits 1

services_begin() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  chmod 700 "$work"
  pids=()
  trap services_stop EXIT
  trap 'exit 130' INT TERM
}

services_stop() {
  local pid i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

fail() {
  echo "$1 did not start" >&2
  cat "$2" >&2 2>/dev/null || true
  exit 1
}

start_session_bus() {
  # The bus writes its address to fd 3 once it listens.
  dbus-daemon --session --nofork --nopidfile --nosyslog --address="unix:path=$work/bus" \
    --print-address=3 3>"$work/bus.address" >"$work/dbus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do [ -s "$work/bus.address" ] && break; sleep 0.01; done
  [ -s "$work/bus.address" ] || fail "dbus-daemon" "$work/dbus.log"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
}
