#!/usr/bin/env bash
# Installs what is missing, builds Keyharp with warnings as errors and runs
# every test against private X and PulseAudio servers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYHARP_WERROR=ON >/dev/null
cmake --build build/test

# One test at a time: the end-to-end tests press keys on a shared X server.
tools/with-test-services.sh ctest --test-dir build/test --output-on-failure --timeout 300
