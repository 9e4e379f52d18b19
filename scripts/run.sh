#!/usr/bin/env bash
# Installs what is needed, builds Tavimor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIMOR_BUILD_TESTS=OFF -DTAVIMOR_BUILD_BENCH=OFF
cmake --build build --target tavimor
exec build/app/tavimor "$@"
