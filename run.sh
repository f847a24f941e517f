#!/usr/bin/env bash
# Set-up, Release build, start the program: ./run.sh [folder]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
if [ -x build/release/app/ui/kestrane ]; then
  exec build/release/app/ui/kestrane "$@"
fi
# Until the window exists: ./run.sh FOLDER WORDS searches the folder's plain-text files.
if [ $# -lt 2 ]; then
  echo "usage: ./run.sh FOLDER WORDS" >&2
  exit 2
fi
exec build/release/bench/kestrane-search --path "$1" --types .txt --words "$2"
