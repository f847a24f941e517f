# Shared by the spreadsheet comparisons (sourced): SheetJS installed by npm
# into a temporary folder (KESTRANE_SHEETJS_DIR keeps it between runs) with
# a script that prints every sheet's cells as displayed text.

# Sets js to the folder holding node_modules/xlsx and to_text.js.
sheetjs_setup() {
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
}
