#!/usr/bin/env bash
# kestrane-text of several builds, process against process, on the workbooks
# of make_column_books.py (cells that reach the reader a column at a time,
# each beside its value twin): per workbook and build the median wall and
# processor time and peak resident memory (/usr/bin/time) of the rounds, and
# the memory promise (the file's size plus 6 bytes a unit of its text plus
# 64 MiB; the text is ASCII, so its bytes are its units). Every build must
# give each workbook the same text, byte for byte.
#   bench/column_books_compare.sh BUILD_DIR [OTHER_BUILD_DIR...]
# Every build needs bench/kestrane-text. KESTRANE_ROUNDS (default 5) sets the
# rounds, KESTRANE_COLUMN_BOOKS which workbooks are read (names without
# folder). KESTRANE_COMPARE_DIR (default /tmp) names the folder the script
# writes its subfolder kestrane-column-books into, once (folders_common.sh):
# the script removes there only what its stamp records it wrote, when it
# holds no complete output, stops when it holds anything else, and leaves
# the rest of KESTRANE_COMPARE_DIR alone.
set -euo pipefail
build=${1:?usage: column_books_compare.sh BUILD_DIR [OTHER_BUILD_DIR...]}
builds=("$@")
rounds=${KESTRANE_ROUNDS:-5}
dir=${KESTRANE_COMPARE_DIR:-/tmp}/kestrane-column-books
here=$(cd "$(dirname "$0")" && pwd)
. "$here/folders_common.sh"

for b in "${builds[@]}"; do
  [ -x "$b/bench/kestrane-text" ] || { echo "FAILED: $b/bench/kestrane-text is not built: nothing was measured" >&2; exit 1; }
done
# The books are written again when make_column_books.py changes.
own_output "$dir" KESTRANE_COMPARE_DIR "$(cksum <"$here/make_column_books.py")" /usr/bin/python3 "$here/make_column_books.py" "$dir"
if [ -n "${KESTRANE_COLUMN_BOOKS:-}" ]; then
  read -r -a names <<<"$KESTRANE_COLUMN_BOOKS"
else
  mapfile -t names < <(cd "$dir" && ls -- *.xls *.xlsx 2>/dev/null | sort)
fi
((${#names[@]} > 0)) || { echo "FAILED: no workbook in $dir" >&2; exit 1; }

# The times go beside the books, not among them: the books' folder holds
# only what its stamp records.
times=$(mktemp)
trap 'rm -f "$times"' EXIT

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "kestrane-text, medians of $rounds rounds in turns; load average $(cut -d' ' -f1 /proc/loadavg) at the start"
echo
echo "| workbook | size | build | wall s | processor s | peak MiB | promise MiB |"
echo "|---|---|---|---|---|---|---|"
failed=0
for name in "${names[@]}"; do
  path="$dir/$name"
  [ -f "$path" ] || { echo "FAILED: $path is missing" >&2; failed=1; continue; }
  # The text first, once a build: the same from every build, and some.
  sums=() units=0
  for b in "${builds[@]}"; do
    status=0
    sum=$("$b/bench/kestrane-text" "$path" 2>/dev/null | md5sum; exit "${PIPESTATUS[0]}") || status=$?
    if ((status != 0)); then echo "FAILED: $b on $name: exit code $status" >&2; failed=1; continue 2; fi
    sums+=("${sum%% *}")
  done
  units=$("$build/bench/kestrane-text" "$path" 2>/dev/null | awk '/^== BYTES / {n += $3} END {print n + 0}')
  if ((units == 0)); then echo "FAILED: $name gave no text" >&2; failed=1; continue; fi
  for s in "${sums[@]}"; do
    if [ "$s" != "${sums[0]}" ]; then echo "FAILED: the builds give $name different texts" >&2; failed=1; continue 2; fi
  done
  declare -A walls=() cpus=() peaks=()
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < ${#builds[@]}; i++)); do
      b=${builds[$(((i + r) % ${#builds[@]}))]}
      /usr/bin/time -o "$times" -f "%e %U %S %M" "$b/bench/kestrane-text" "$path" >/dev/null 2>&1 || {
        echo "FAILED: $b on $name in round $((r + 1))" >&2
        failed=1
        continue
      }
      read -r e u s m < <(tail -1 "$times")
      walls[$b]+="$e "
      cpus[$b]+="$(echo "$u + $s" | bc) "
      peaks[$b]+="$m "
    done
  done
  size=$(stat -c %s "$path")
  promise=$(echo "scale=1; ($size + 6 * $units) / 1048576 + 64" | bc)
  for b in "${builds[@]}"; do
    [ -n "${walls[$b]:-}" ] || continue
    wall=$(tr ' ' '\n' <<<"${walls[$b]}" | grep . | median)
    cpu=$(tr ' ' '\n' <<<"${cpus[$b]}" | grep . | median)
    peak=$(tr ' ' '\n' <<<"${peaks[$b]}" | grep . | median)
    printf '| %s | %s | %s | %.2f | %.2f | %.1f | %s |\n' "$name" "$(numfmt --to=iec "$size")" "$b" "$wall" "$cpu" \
      "$(echo "scale=1; $peak / 1024" | bc)" "$promise"
  done
  unset walls cpus peaks
done
exit "$failed"
