#!/usr/bin/env bash
# kestrane-text against the spreadsheet peers, process against process, on
# the realistic workbook (realistic_sheet_bench: 10 sheets x 1,000 rows x 100
# columns, .xlsx and .xls) and on the 1,000,000-cell benchmark workbooks
# (xls_bench, xlsx_bench). Each round runs every program once, in turns;
# the figures are the median wall time of the rounds and the median peak
# resident memory, with the machine's load average before and after
# (turns_common.sh).
#   bench/workbook_compare.sh BUILD_DIR [BASE_BUILD_DIR]
# BUILD_DIR is a Release build with benchmarks; BASE_BUILD_DIR, when given,
# is another build whose kestrane-text runs in the same rounds (before and
# after a change). KESTRANE_ROUNDS (default 5) sets the rounds.
# KESTRANE_COMPARE_DIR (default /tmp) names the folder the script writes its
# subfolder kestrane-workbook-compare into (folders_common.sh): the
# workbooks and the runs' outputs, written again each run. The script stops
# when that subfolder holds anything without its stamp, and leaves the rest
# of KESTRANE_COMPARE_DIR alone.
# Peers: SheetJS (sheetjs_common.sh, formatted text), xlrd and openpyxl
# (python3-xlrd, python3-openpyxl under /usr/bin/python3: raw values), xls2csv (catdoc, raw
# values), ssconvert (gnumeric, formatted text to CSV); a missing one is
# left out.
set -euo pipefail
build=${1:?usage: workbook_compare.sh BUILD_DIR [BASE_BUILD_DIR]}
base=${2:-}
rounds=${KESTRANE_ROUNDS:-5}
dir=${KESTRANE_COMPARE_DIR:-/tmp}/kestrane-workbook-compare
. "$(dirname "$0")/folders_common.sh"
own_folder "$dir" KESTRANE_COMPARE_DIR

"$build/bench/realistic_sheet_bench" --write-xlsx="$dir/realistic.xlsx" --write-xls="$dir/realistic.xls" >/dev/null
"$build/bench/xls_bench" --write-file="$dir/bench-1m.xls" >/dev/null
"$build/bench/xlsx_bench" --write-file="$dir/bench-1m.xlsx" >/dev/null

. "$(dirname "$0")/sheetjs_common.sh"
. "$(dirname "$0")/turns_common.sh"
sheetjs_setup

cat >"$dir/xlrd_values.py" <<'PY'
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
n = 0
for sheet in book.sheets():
    for r in range(sheet.nrows):
        n += sum(1 for v in sheet.row_values(r) if v != "")
print(n)
PY
cat >"$dir/openpyxl_values.py" <<'PY'
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
n = 0
for sheet in book.worksheets:
    for row in sheet.iter_rows(values_only=True):
        n += sum(1 for v in row if v is not None)
print(n)
PY

# name|command (the file is appended), per file kind.
programs() {
  local kind=$1
  echo "kestrane-text|$build/bench/kestrane-text"
  [ -n "$base" ] && echo "kestrane-text (base)|$base/bench/kestrane-text"
  echo "SheetJS|node --max-old-space-size=8192 $js/to_text.js"
  if [ "$kind" = xls ]; then
    /usr/bin/python3 -c 'import xlrd' 2>/dev/null && echo "xlrd|/usr/bin/python3 $dir/xlrd_values.py"
    command -v xls2csv >/dev/null && echo "xls2csv|xls2csv"
  else
    /usr/bin/python3 -c 'import openpyxl' 2>/dev/null && echo "openpyxl|/usr/bin/python3 $dir/openpyxl_values.py"
  fi
  command -v ssconvert >/dev/null && echo "ssconvert|ssconvert -S --export-type=Gnumeric_stf:stf_csv FILE $dir/out-%n.csv"
  return 0
}

# How a program is run on a file: its command line with the file put in.
command_for() {
  local cmd=${1#*|}
  if [[ $cmd == *FILE* ]]; then echo "${cmd/FILE/$2}"; else echo "$cmd $2"; fi
}

# A run that fails, crashes or prints nothing is no fast round: each program
# runs once first with its output kept (ssconvert's output is its CSV files)
# and must exit with 0 and print something; a program that fails then, or in
# any round, gets a FAILED line in place of figures, and the script exits
# with 1.
failed=0
for file in realistic.xls realistic.xlsx bench-1m.xls bench-1m.xlsx; do
  kind=${file##*.}
  path="$dir/$file"
  mapfile -t progs < <(programs "$kind")
  declare -A times=() peaks=() bad=()
  for p in "${progs[@]}"; do
    name=${p%%|*}
    rm -f "$dir"/out-*.csv
    status=0
    $(command_for "$p" "$path") >"$dir/check.out" 2>/dev/null || status=$?
    if [ "$name" = ssconvert ]; then cat "$dir"/out-*.csv >"$dir/check.out" 2>/dev/null || true; fi
    if ((status != 0)); then
      bad[$name]="exit code $status"
    elif ! grep -q '[^[:space:]]' "$dir/check.out"; then
      bad[$name]="exit code 0 but printed nothing"
    elif ! no_empty_text "$dir/check.out"; then
      bad[$name]="no text: $(grep -B1 -m1 '^== BYTES 0$' "$dir/check.out" | head -1)"
    fi
  done
  load0=$(cut -d' ' -f1 /proc/loadavg)
  for ((r = 0; r < rounds; r++)); do
    # Programs in turns, starting one further each round.
    for ((i = 0; i < ${#progs[@]}; i++)); do
      p=${progs[$(((i + r) % ${#progs[@]}))]}
      name=${p%%|*}
      [ -n "${bad[$name]:-}" ] && continue
      status=0
      /usr/bin/time -o "$dir/time.txt" -f "%e %M" $(command_for "$p" "$path") >/dev/null 2>&1 || status=$?
      if ((status != 0)); then bad[$name]="exit code $status in round $((r + 1))"; continue; fi
      out=$(tail -1 "$dir/time.txt")
      times[$name]+="${out%% *} "
      peaks[$name]+="${out##* } "
    done
  done
  load1=$(cut -d' ' -f1 /proc/loadavg)
  echo "== $file ($(stat -c %s "$path") bytes, 1,000,000 cells; load $load0 -> $load1; median of $rounds)"
  if [ -n "${bad[kestrane-text]:-}" ]; then
    echo "  FAILED: kestrane-text: ${bad[kestrane-text]}; no comparison"
    failed=1
    unset times peaks bad
    continue
  fi
  k=$(echo ${times[kestrane-text]} | tr ' ' '\n' | median)
  for p in "${progs[@]}"; do
    name=${p%%|*}
    if [ -n "${bad[$name]:-}" ]; then
      printf '  %-22s FAILED: %s\n' "$name" "${bad[$name]}"
      failed=1
      continue
    fi
    t=$(echo ${times[$name]} | tr ' ' '\n' | median)
    m=$(echo ${peaks[$name]} | tr ' ' '\n' | median)
    printf '  %-22s %7.2f s  %9.0f cells/s  peak %5.0f MB  %6.2fx kestrane-text  (%s)\n' "$name" "$t" \
      "$(echo "1000000 / $t" | bc -l)" "$(echo "$m / 1024" | bc -l)" "$(echo "$t / $k" | bc -l)" "${times[$name]% }"
  done
  unset times peaks bad
done
exit $failed
