#!/usr/bin/env bash
# Installs what is missing, builds Keyharp (Release) and starts it on $DISPLAY.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKEYHARP_TESTS=OFF -DKEYHARP_BENCH=OFF >/dev/null
cmake --build build/release --target keyharp

if [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY to show Keyharp on; to try it headless: apt-get install -y xvfb && xvfb-run -a build/release/app/keyharp"
  exit 1
fi
exec build/release/app/keyharp
