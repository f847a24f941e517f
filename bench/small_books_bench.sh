#!/usr/bin/env bash
# One search over 2,000 small workbooks (small_books_bench: half .xlsx, half
# .xls, one sheet of 40 rows each), kestrane-search against a base build's,
# in turns (turns_common.sh): the median wall and processor time of the
# rounds, with one thread and with every core but one, and the mmap and
# munmap calls of one run (strace), since what each small workbook costs
# beyond its reading is mostly mappings made and given back.
#   bench/small_books_bench.sh BUILD_DIR BASE_BUILD_DIR
# Both are Release builds with the developer tools. KESTRANE_ROUNDS (default
# 5) sets the rounds, KESTRANE_SMALL_BOOKS (default 2000) the workbooks.
# KESTRANE_COMPARE_DIR (default /tmp/kestrane-small-books) names the folder
# the script writes its subfolder books-N into (N the workbooks), once
# (folders_common.sh): the script removes in books-N only what its stamp
# records it wrote, when it holds no complete set, stops when it holds
# anything else, and leaves the rest of KESTRANE_COMPARE_DIR alone.
set -euo pipefail
build=${1:?usage: small_books_bench.sh BUILD_DIR BASE_BUILD_DIR}
base=${2:?usage: small_books_bench.sh BUILD_DIR BASE_BUILD_DIR}
for tool in "$build/bench/small_books_bench" "$build/bench/kestrane-search" "$base/bench/kestrane-search"; do
  [ -x "$tool" ] || { echo "FAILED: $tool is not built: nothing was measured" >&2; exit 1; }
done
count=${KESTRANE_SMALL_BOOKS:-2000}
dir=${KESTRANE_COMPARE_DIR:-/tmp/kestrane-small-books}/books-$count
. "$(dirname "$0")/turns_common.sh"
. "$(dirname "$0")/folders_common.sh"

write_books() { "$build/bench/small_books_bench" --write "$dir" "$count" >/dev/null; }
own_output "$dir" KESTRANE_COMPARE_DIR "$count workbooks" write_books
command -v strace >/dev/null || { echo "small_books_bench.sh: strace is needed (Debian package strace)" >&2; exit 1; }

threads_many=$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))
search() { "$1/bench/kestrane-search" --path "$dir" --types .xlsx,.xls --words kestrel --threads "$2"; }
now_1() { search "$build" 1; }
base_1() { search "$base" 1; }
now_n() { search "$build" "$threads_many"; }
base_n() { search "$base" "$threads_many"; }

# Both builds must find the same hits, and find some: a search that read
# nothing would read as a fast one.
expected=$((count / 10 + (count % 10 != 0)))
for b in "$build" "$base"; do
  status=0
  hits=$(search "$b" 1 2>/dev/null | wc -l) || status=$?
  if ((status != 0)); then
    echo "FAILED: $b/bench/kestrane-search: $(exit_text "$status")" >&2
    exit 1
  fi
  if [ "$hits" -ne "$expected" ]; then
    echo "FAILED: $b/bench/kestrane-search found $hits of the $expected workbooks with the word" >&2
    exit 1
  fi
done

# calls NAME BUILD: "mmap munmap" of one run with one thread.
calls() {
  local out
  out=$(mktemp)
  strace -f -c -e trace=mmap,munmap -o "$out" "$2/bench/kestrane-search" --path "$dir" --types .xlsx,.xls \
    --words kestrel --threads 1 >/dev/null 2>&1
  echo "$(awk '$NF == "mmap" {print $4}' "$out") $(awk '$NF == "munmap" {print $4}' "$out")"
  rm -f "$out"
}

in_turns now_1 base_1 now_n base_n || exit 1
read -r now_mmap now_munmap <<<"$(calls now "$build")"
read -r base_mmap base_munmap <<<"$(calls base "$base")"
if [ -z "$now_mmap" ] || [ -z "$base_mmap" ]; then
  echo "FAILED: strace counted no mmap call" >&2
  exit 1
fi
echo "$count small workbooks ($(du -sh "$dir" | cut -f1)), kestrane-search, medians of ${KESTRANE_ROUNDS:-5} rounds in turns;" \
  "load average $(load_average)"
echo
echo "| build | wall, 1 / $threads_many threads | processor, 1 / $threads_many threads | mmap / munmap calls (1 thread) |"
echo "|---|---|---|---|"
row() { printf '| %s | %.3f / %.3f s | %.3f / %.3f s | %s / %s |\n' "$1" "${MEDIAN[$2]}" "${MEDIAN[$3]}" "${CPU_MEDIAN[$2]}" "${CPU_MEDIAN[$3]}" "$4" "$5"; }
row "$build" now_1 now_n "$now_mmap" "$now_munmap"
row "$base" base_1 base_n "$base_mmap" "$base_munmap"
echo
echo "wall, this build over the base, round by round: 1 thread $(ratio_spread now_1 base_1), $threads_many threads $(ratio_spread now_n base_n)"
