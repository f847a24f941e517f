#!/usr/bin/env bash
# The .xls reader against SheetJS (node, formatted text) and xls2csv (catdoc,
# raw values), process against process on the benchmark's 1,000,000-cell
# workbook; also kestrane-text's peak memory on it.
#   bench/xls_compare.sh BUILD_DIR     (a Release build with benchmarks)
# SheetJS is installed by npm into a temporary folder (KESTRANE_SHEETJS_DIR
# keeps it between runs).
set -euo pipefail
build=${1:?usage: xls_compare.sh BUILD_DIR}
file=${KESTRANE_XLS_BENCH_FILE:-/tmp/kestrane-xls-bench-1m.xls}
"$build/bench/xls_bench" --write-file="$file"

js=${KESTRANE_SHEETJS_DIR:-$(mktemp -d /tmp/kestrane-sheetjs-XXXXXX)}
if [ ! -d "$js/node_modules/xlsx" ]; then
  (cd "$js" && npm install --silent --no-audit --no-fund xlsx >/dev/null)
fi
cat >"$js/to_text.js" <<'JS'
// Every sheet's cells as displayed text (number formats applied).
const XLSX = require('xlsx');
const wb = XLSX.readFile(process.argv[2]);
let out = 0;
for (const name of wb.SheetNames) out += XLSX.utils.sheet_to_csv(wb.Sheets[name], { FS: '|' }).length;
process.stdout.write(String(out) + '\n');
JS

# Best wall time of three runs, in seconds.
best_of_3() {
  local best="" s e t
  for _ in 1 2 3; do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

k=$(best_of_3 "$build/bench/kestrane-text" "$file")
x=$(best_of_3 xls2csv "$file")
s=$(best_of_3 node "$js/to_text.js" "$file")
peak=$(/usr/bin/time -f %M "$build/bench/kestrane-text" "$file" 2>&1 >/dev/null | tail -1)
echo "file: $(stat -c %s "$file") bytes, 1000000 cells"
echo "kestrane-text: ${k} s  ($(echo "1000000 / $k" | bc) cells/s), peak ${peak} KB"
echo "xls2csv:       ${x} s  (raw values; kestrane/xls2csv $(echo "scale=2; $k / $x" | bc -l)x)"
echo "SheetJS:       ${s} s  (formatted text; SheetJS/kestrane $(echo "scale=1; $s / $k" | bc -l)x)"
