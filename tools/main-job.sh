#!/usr/bin/env bash
# Installs, builds and runs the furthest stage of the rendering road that works.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ZR_SKIP_INSTALL:-0}" != 1 ]; then bash tools/install-deps.sh; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
echo "The rendering road is not complete yet: built the deliverables in build/out/."
ls -1 build/out 2>/dev/null || true
