#!/usr/bin/env bash
# Runs pdf_rtf_bench (median of five repetitions) and, on the same files,
# kestrane-text against pdftotext (poppler-utils) and unrtf --text, process
# against process in turns, printing pages/s and MB/s side by side. A run that
# fails or prints nothing fails its comparison (turns_common.sh).
#   bench/pdf_rtf_compare.sh BUILD_DIR     (a Release build with benchmarks)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: pdf_rtf_compare.sh BUILD_DIR}
export KESTRANE_BENCH_DIR=${KESTRANE_BENCH_DIR:-/tmp/kestrane-bench-pdfrtf}
mkdir -p "$KESTRANE_BENCH_DIR"
python3 "$src/tests/fixtures/pdf/make_pdfs.py" --bench "$KESTRANE_BENCH_DIR"

# KESTRANE_PROCESS_ONLY=1 leaves out the in-process benchmark.
if [ -z "${KESTRANE_PROCESS_ONLY:-}" ]; then
  "$build/bench/pdf_rtf_bench" --benchmark_min_time=1 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_counters_tabular=true
elif [ ! -f "$KESTRANE_BENCH_DIR/bench.rtf" ]; then
  # The benchmark writes the .rtf file as it first reads it.
  "$build/bench/pdf_rtf_bench" --benchmark_filter='^BM_RtfConverter$' --benchmark_min_time=0.01 >/dev/null
fi

. "$(dirname "$0")/turns_common.sh"

# Process against process, in turns: kestrane-text and the outside tool on
# the same file, start-up included on both sides.
dir=$KESTRANE_BENCH_DIR
k_file() { "$build/bench/kestrane-text" "$file"; }
pdftotext_file() { pdftotext -enc UTF-8 "$file" -; }
unrtf_file() { unrtf --text "$file"; }

# One line a comparison, or a failure line (a run failed or printed nothing)
# and the script's exit code 1.
failed=0
echo
for f in latin200 cjk200; do
  file=$dir/$f.pdf
  load0=$(load_average)
  if ! in_turns k_file pdftotext_file; then echo "$f: no comparison"; failed=1; continue; fi
  printf '%-9s kestrane-text %7.1f pages/s  pdftotext %7.1f pages/s  pdftotext time / kestrane-text time by round %s  (median of %s rounds in turns; load %s -> %s; printed %s and %s bytes; processor time %s and %s s)\n' \
    "$f" "$(echo "200 / ${MEDIAN[k_file]}" | bc -l)" "$(echo "200 / ${MEDIAN[pdftotext_file]}" | bc -l)" \
    "$(ratio_spread pdftotext_file k_file)" "${KESTRANE_ROUNDS:-5}" "$load0" "$(load_average)" \
    "${OUTPUT_BYTES[k_file]}" "${OUTPUT_BYTES[pdftotext_file]}" "${CPU_MEDIAN[k_file]}" "${CPU_MEDIAN[pdftotext_file]}"
done
file=$dir/bench.rtf
mb=$(echo "$(stat -c %s "$file") / 1048576" | bc -l)
load0=$(load_average)
if in_turns k_file unrtf_file; then
  printf 'bench.rtf %.1f MB: kestrane-text %8.2f MB/s  unrtf --text %8.2f MB/s  unrtf time / kestrane-text time by round %s  (median of %s rounds in turns; load %s -> %s; printed %s and %s bytes; processor time %s and %s s)\n' \
    "$mb" "$(echo "$mb / ${MEDIAN[k_file]}" | bc -l)" "$(echo "$mb / ${MEDIAN[unrtf_file]}" | bc -l)" \
    "$(ratio_spread unrtf_file k_file)" "${KESTRANE_ROUNDS:-5}" "$load0" "$(load_average)" \
    "${OUTPUT_BYTES[k_file]}" "${OUTPUT_BYTES[unrtf_file]}" "${CPU_MEDIAN[k_file]}" "${CPU_MEDIAN[unrtf_file]}"
else
  echo "bench.rtf: no comparison"; failed=1
fi
exit $failed
