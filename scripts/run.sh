#!/usr/bin/env bash
# Builds Keyharp (Release) and starts it on $DISPLAY, as the desktop user who
# runs this script: the samples go onto that user's desktop and the notes to
# that user's sound server. Root rights are needed only to install missing
# packages; for that one step this asks sudo, or says what to run.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ]; then
  cat >&2 <<'TEXT'
Run this as yourself, not as root: as root Keyharp unpacks its samples into
/root, finds no sound server of yours and leaves a build tree you cannot write.
It asks for root only to install missing packages.
TEXT
  exit 1
fi

# Before building: without a display there is nothing to show Keyharp on.
if [ -z "${DISPLAY:-}" ]; then
  cat >&2 <<'TEXT'
No DISPLAY: start this from a terminal inside your desktop session.
To try Keyharp without one: sudo apt-get install -y xvfb && xvfb-run -a bash scripts/run.sh
TEXT
  exit 1
fi

# install-deps.sh succeeds at once when nothing is missing.
if ! scripts/install-deps.sh 2>/dev/null; then
  if command -v sudo >/dev/null && [ -t 0 ]; then
    echo "Installing the missing packages needs root rights:"
    sudo bash scripts/install-deps.sh
  else
    echo "Some packages are missing. Install them with:  sudo bash scripts/install-deps.sh" >&2
    exit 1
  fi
fi

if [ -e build/release ] && [ ! -w build/release ]; then
  echo "build/release belongs to another user (an earlier run as root?). Remove it with:  sudo rm -rf build/release" >&2
  exit 1
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKEYHARP_TESTS=OFF -DKEYHARP_BENCH=OFF >/dev/null
cmake --build build/release --target keyharp

if [ "${XDG_SESSION_TYPE:-}" = wayland ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Wayland session: Keyharp's window runs through XWayland; to hear notes while other windows have the focus it needs keyboard access (see the README, Wayland)."
fi
echo "No keypad? Switch on Num Lock's keypad layer (often Fn+NumLk; then 7 8 9 / U I O / J K L / M are keypad keys, and the top row's 7 cannot choose g until the layer is off)."
exec build/release/app/keyharp
