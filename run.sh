#!/usr/bin/env bash
# Set-up, Release build, start the window: ./run.sh [folder]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
exec build/release/app/ui/kestrane "$@"
