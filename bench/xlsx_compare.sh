#!/usr/bin/env bash
# The .xlsx reader against SheetJS (node, formatted text), process against
# process on the benchmark's deflated 1,000,000-cell workbook; also
# kestrane-text's peak memory on it.
#   bench/xlsx_compare.sh BUILD_DIR     (a Release build with benchmarks)
# SheetJS comes from sheetjs_common.sh.
set -euo pipefail
build=${1:?usage: xlsx_compare.sh BUILD_DIR}
file=${KESTRANE_XLSX_BENCH_FILE:-/tmp/kestrane-xlsx-bench-1m.xlsx}
"$build/bench/xlsx_bench" --write-file="$file"

. "$(dirname "$0")/sheetjs_common.sh"
sheetjs_setup

k=$(best_of_3 "$build/bench/kestrane-text" "$file")
s=$(best_of_3 node --max-old-space-size=8192 "$js/to_text.js" "$file")
peak=$(/usr/bin/time -f %M "$build/bench/kestrane-text" "$file" 2>&1 >/dev/null | tail -1)
echo "file: $(stat -c %s "$file") bytes, 1000000 cells"
echo "kestrane-text: ${k} s  ($(echo "1000000 / $k" | bc) cells/s), peak ${peak} KB"
echo "SheetJS:       ${s} s  (formatted text; SheetJS/kestrane $(echo "scale=1; $s / $k" | bc -l)x)"
