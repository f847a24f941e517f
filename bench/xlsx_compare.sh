#!/usr/bin/env bash
# The .xlsx reader against SheetJS (node, formatted text), process against
# process on the benchmark's deflated 1,000,000-cell workbook; also
# kestrane-text's peak memory on it.
#   bench/xlsx_compare.sh BUILD_DIR     (a Release build with benchmarks)
# SheetJS is installed by npm into a temporary folder (KESTRANE_SHEETJS_DIR
# keeps it between runs).
set -euo pipefail
build=${1:?usage: xlsx_compare.sh BUILD_DIR}
file=${KESTRANE_XLSX_BENCH_FILE:-/tmp/kestrane-xlsx-bench-1m.xlsx}
"$build/bench/xlsx_bench" --write-file="$file"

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
s=$(best_of_3 node --max-old-space-size=8192 "$js/to_text.js" "$file")
peak=$(/usr/bin/time -f %M "$build/bench/kestrane-text" "$file" 2>&1 >/dev/null | tail -1)
echo "file: $(stat -c %s "$file") bytes, 1000000 cells"
echo "kestrane-text: ${k} s  ($(echo "1000000 / $k" | bc) cells/s), peak ${peak} KB"
echo "SheetJS:       ${s} s  (formatted text; SheetJS/kestrane $(echo "scale=1; $s / $k" | bc -l)x)"
