#!/usr/bin/env bash
# Set-up, build (AddressSanitizer + UndefinedBehaviorSanitizer), every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
jobs=$(nproc)

# Short fuzz runs of every reader (clang + libFuzzer), seeded by our own corpora.
if command -v clang++-14 >/dev/null && [ "${KESTRANE_SKIP_FUZZ:-0}" != 1 ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DKESTRANE_FUZZ=ON -DKESTRANE_GUI=OFF -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j"$jobs"
  ./scripts/run_fuzz.sh build/fuzz "${KESTRANE_FUZZ_SECONDS:-20}"
fi

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON >/dev/null
cmake --build build/test -j"$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd build/test && ctest --output-on-failure -j"$jobs" --timeout 900
