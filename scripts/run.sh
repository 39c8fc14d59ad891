#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the patcher and runs it on the bundled demo game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
echo "The patcher application is not built yet."
