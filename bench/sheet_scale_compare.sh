#!/usr/bin/env bash
# kestrane-text of several builds, process against process, on the scale
# workbooks of sheet_scale_bench: the benchmark mix at 1, 2.2, 2.6 and 4 M
# cells and the long-text workbook at 1 and 4 M cells, as .xls (or the forms
# in KESTRANE_SCALE_FORMS, e.g. "xls xlsx"). Each round runs every build once per file, in
# turns, starting one further each round; the figures are medians of the
# rounds: wall time, ns per cell, peak resident memory and minor page faults
# (/usr/bin/time), with the load average before and after each file.
#   bench/sheet_scale_compare.sh BUILD_DIR [OTHER_BUILD_DIR...]
# BUILD_DIR is a Release build with benchmarks (it writes the workbooks);
# every build needs bench/kestrane-text. KESTRANE_ROUNDS (default 5) sets
# the rounds, KESTRANE_SCALE_FILES (e.g. "mix:1000000 text:4000000") the
# workbooks. KESTRANE_COMPARE_DIR (default /tmp) names the folder the script
# writes its subfolder kestrane-scale-compare into (folders_common.sh): a
# workbook found there is kept for later runs. The script stops when that
# subfolder holds anything without its stamp, and leaves the rest of
# KESTRANE_COMPARE_DIR alone.
set -euo pipefail
build=${1:?usage: sheet_scale_compare.sh BUILD_DIR [OTHER_BUILD_DIR...]}
builds=("$@")
rounds=${KESTRANE_ROUNDS:-5}
dir=${KESTRANE_COMPARE_DIR:-/tmp}/kestrane-scale-compare
files=${KESTRANE_SCALE_FILES:-"mix:1000000 mix:2200000 mix:2600000 mix:4000000 text:1000000 text:4000000"}
read -r -a forms <<<"${KESTRANE_SCALE_FORMS:-xls}"
. "$(dirname "$0")/folders_common.sh"
own_folder "$dir" KESTRANE_COMPARE_DIR

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# A run that fails, crashes or prints nothing is no fast round: each build
# runs once first with its output kept and must exit with 0 and print
# something; a build that fails then, or in any round, gets a FAILED line in
# place of figures, and the script exits with 1.
failed=0
for form in "${forms[@]}"; do
  for spec in $files; do
    kind=${spec%%:*}
    cells=${spec##*:}
    path="$dir/$kind-$cells.$form"
    [ -f "$path" ] || "$build/bench/sheet_scale_bench" --write-file="$path" --kind="$kind" --cells="$cells" >/dev/null
    declare -A times=() peaks=() faults=() bad=()
    for b in "${builds[@]}"; do
      status=0
      # Lines not blank and files without text ("== BYTES 0"), counted as
      # they stream by (the text can be large).
      counts=$("$b/bench/kestrane-text" "$path" 2>/dev/null |
        awk '/[^[:space:]]/ {n++} /^== BYTES 0$/ {z++} END {print n + 0, z + 0}'; exit "${PIPESTATUS[0]}") || status=$?
      if ((status != 0)); then
        bad[$b]="exit code $status"
      elif [ "${counts% *}" = 0 ]; then
        bad[$b]="exit code 0 but printed nothing"
      elif [ "${counts#* }" != 0 ]; then
        bad[$b]="read no text from the workbook"
      fi
    done
    load0=$(cut -d' ' -f1 /proc/loadavg)
    for ((r = 0; r < rounds; r++)); do
      for ((i = 0; i < ${#builds[@]}; i++)); do
        b=${builds[$(((i + r) % ${#builds[@]}))]}
        [ -n "${bad[$b]:-}" ] && continue
        status=0
        /usr/bin/time -o "$dir/time.txt" -f "%e %M %R" "$b/bench/kestrane-text" "$path" >/dev/null 2>&1 || status=$?
        if ((status != 0)); then bad[$b]="exit code $status in round $((r + 1))"; continue; fi
        read -r t m f < <(tail -1 "$dir/time.txt")
        times[$b]+="$t "
        peaks[$b]+="$m "
        faults[$b]+="$f "
      done
    done
    load1=$(cut -d' ' -f1 /proc/loadavg)
    echo "== $kind $cells cells .$form ($(stat -c %s "$path") bytes; load $load0 -> $load1; median of $rounds)"
    for b in "${builds[@]}"; do
      if [ -n "${bad[$b]:-}" ]; then
        printf '  %-40s FAILED: %s\n' "$b" "${bad[$b]}"
        failed=1
        continue
      fi
      t=$(echo ${times[$b]} | tr ' ' '\n' | median)
      m=$(echo ${peaks[$b]} | tr ' ' '\n' | median)
      f=$(echo ${faults[$b]} | tr ' ' '\n' | median)
      printf '  %-40s %6.2f s  %6.0f ns/cell  peak %5.0f MB  %7.0f faults  (%s)\n' "$b" "$t" \
        "$(echo "$t * 1000000000 / $cells" | bc -l)" "$(echo "$m / 1024" | bc -l)" "$f" "${times[$b]% }"
    done
    unset times peaks faults bad
  done
done
exit $failed
