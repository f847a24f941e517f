#!/usr/bin/env bash
# The .xls reader against SheetJS (node, formatted text) and xls2csv (catdoc,
# raw values), process against process on the benchmark's 1,000,000-cell
# workbook; also kestrane-text's peak memory on it.
#   bench/xls_compare.sh BUILD_DIR     (a Release build with benchmarks)
# SheetJS comes from sheetjs_common.sh.
set -euo pipefail
build=${1:?usage: xls_compare.sh BUILD_DIR}
file=${KESTRANE_XLS_BENCH_FILE:-/tmp/kestrane-xls-bench-1m.xls}
"$build/bench/xls_bench" --write-file="$file"

. "$(dirname "$0")/sheetjs_common.sh"
sheetjs_setup

k=$(best_of_3 "$build/bench/kestrane-text" "$file")
x=$(best_of_3 xls2csv "$file")
s=$(best_of_3 node "$js/to_text.js" "$file")
peak=$(/usr/bin/time -f %M "$build/bench/kestrane-text" "$file" 2>&1 >/dev/null | tail -1)
echo "file: $(stat -c %s "$file") bytes, 1000000 cells"
echo "kestrane-text: ${k} s  ($(echo "1000000 / $k" | bc) cells/s), peak ${peak} KB"
echo "xls2csv:       ${x} s  (raw values; kestrane/xls2csv $(echo "scale=2; $k / $x" | bc -l)x)"
echo "SheetJS:       ${s} s  (formatted text; SheetJS/kestrane $(echo "scale=1; $s / $k" | bc -l)x)"
