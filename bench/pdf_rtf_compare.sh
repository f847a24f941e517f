#!/usr/bin/env bash
# Runs pdf_rtf_bench and, on the same files, pdftotext (poppler-utils) and
# unrtf --text, printing pages/s and MB/s side by side.
#   bench/pdf_rtf_compare.sh BUILD_DIR     (a Release build with benchmarks)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: pdf_rtf_compare.sh BUILD_DIR}
export KESTRANE_BENCH_DIR=${KESTRANE_BENCH_DIR:-/tmp/kestrane-bench-pdfrtf}
mkdir -p "$KESTRANE_BENCH_DIR"
python3 "$src/tests/fixtures/pdf/make_pdfs.py" --bench "$KESTRANE_BENCH_DIR"

"$build/bench/pdf_rtf_bench" --benchmark_min_time=2 --benchmark_counters_tabular=true

# Seconds per run of a command, the best of several rounds.
per_run() {
  local runs=$1 best="" s e t
  shift
  for _ in 1 2 3; do
    s=$(date +%s.%N)
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
    e=$(date +%s.%N)
    t=$(echo "($e - $s) / $runs" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

echo
for f in latin200 cjk200; do
  t=$(per_run 5 pdftotext -enc UTF-8 "$KESTRANE_BENCH_DIR/$f.pdf" -)
  printf 'pdftotext %-9s %8.1f pages/s\n' "$f" "$(echo "200 / $t" | bc -l)"
done
rtf="$KESTRANE_BENCH_DIR/bench.rtf"
size=$(stat -c %s "$rtf")
t=$(per_run 1 unrtf --text "$rtf")
printf 'unrtf --text %.1f MB: %8.2f MB/s\n' "$(echo "$size / 1048576" | bc -l)" \
  "$(echo "$size / 1048576 / $t" | bc -l)"
