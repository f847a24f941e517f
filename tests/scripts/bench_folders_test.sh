#!/usr/bin/env bash
# The bench scripts that keep their output between runs remove only what they
# made: pointed at a folder holding a file of the user's, each leaves the
# file there; a folder of their own from an earlier run is kept when whole
# and made again when not. A stub build stands in for the tools: the
# generators write a marker file and log their call, every measuring tool
# fails, so each script stops soon after it has settled its folder and no
# benchmark runs.
#   tests/scripts/bench_folders_test.sh SOURCE_DIR
set -uo pipefail
src=$(cd "${1:?usage: bench_folders_test.sh SOURCE_DIR}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Settings of the caller's own would change what the scripts read.
unset $(compgen -v KESTRANE_)
export KESTRANE_ROUNDS=1

build=$tmp/build
calls=$tmp/calls
mkdir -p "$build/bench" "$tmp/path"
# stub PATH BODY: a program that logs its call and runs BODY.
stub() {
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n%s\n' "${1##*/}" "$calls" "$2" >"$1"
  chmod +x "$1"
}
stub "$build/bench/kestrane-corpus" 'mkdir -p "$1" && echo x >"$1/made.txt"'
# CUT_SHORT=1: the writer stops halfway, as an interrupted run would.
stub "$build/bench/small_books_bench" 'mkdir -p "$2" && echo x >"$2/${CUT_SHORT:+half}made.xlsx" && [ -z "${CUT_SHORT:-}" ]'
for tool in kestrane-text kestrane-search file_cache_bench realistic_sheet_bench sheet_scale_bench; do
  stub "$build/bench/$tool" 'exit 3'
done
# file_cache_bench.sh writes its tree with the python3 on the path
# ("python3 - TREE N", the program on stdin): N empty files will do.
stub "$tmp/path/python3" 'cat >/dev/null; mkdir -p "$2/d" && for i in $(seq "$3"); do : >"$2/d/report_${i}_draft.doc"; done'
export PATH=$tmp/path:$PATH
# make_column_books.py (run by /usr/bin/python3) is never to run here: should
# a script reach it, Python fails at its start instead of writing workbooks
# for minutes.
export PYTHONHOME=$tmp/no-python

failures=0
fail() { echo "FAIL: $case: $*" >&2; failures=$((failures + 1)); }

# run [VARIABLE=VALUE...] SCRIPT ARGS...: runs bench/SCRIPT, its exit code
# in status, its message in $tmp/err, the calls of the stub tools in $calls.
run() {
  local settings=()
  while [[ $1 == *=* ]]; do settings+=("$1"); shift; done
  : >"$calls"
  status=0
  env "${settings[@]}" "$src/bench/$1" "${@:2}" >/dev/null 2>"$tmp/err" || status=$?
}
kept() { [ -f "$1" ] || fail "$1 is gone"; }
gone() { [ ! -e "$1" ] || fail "$1 is still there"; }
generated() { grep -q "^$1 " "$calls" || fail "$1 was not run"; }
not_generated() { ! grep -q "^$1 " "$calls" || fail "$1 ran: $(head -n 1 "$calls")"; }
# The folder a script writes into, holding a file of the user's.
users_folder() {
  mkdir -p "$1"
  echo "the user's" >"$1/mine.txt"
}

# A folder the script would write its output into holds the user's files
# (and no stamp of the script's): the script stops, names the folder and
# leaves the files. Each row: the folder, the variable and its value, the
# script and its arguments.
refusals=(
  "$tmp/r1/kestrane-column-books|KESTRANE_COMPARE_DIR=$tmp/r1|column_books_compare.sh $build"
  "$tmp/r2/kestrane-workbook-compare|KESTRANE_COMPARE_DIR=$tmp/r2|workbook_compare.sh $build"
  "$tmp/r3/kestrane-scale-compare|KESTRANE_COMPARE_DIR=$tmp/r3|sheet_scale_compare.sh $build"
  "$tmp/r4/books-3|KESTRANE_COMPARE_DIR=$tmp/r4|small_books_bench.sh $build $build"
  "$tmp/r5|KESTRANE_SEARCH_DIR=$tmp/r5|search_bench.sh $build 3"
  "$tmp/r6|KESTRANE_CACHE_TREE=$tmp/r6|file_cache_bench.sh 3 $build/bench/file_cache_bench"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r folder setting command <<<"$row"
  read -r -a words <<<"$command"
  case="${words[0]} on $folder"
  users_folder "$folder"
  # A corpus/ as search_bench.sh left it before its stamp is the user's too.
  mkdir -p "$folder/corpus" && echo x >"$folder/corpus/old.txt"
  run "$setting" KESTRANE_SMALL_BOOKS=3 "${words[@]}"
  ((status == 1)) || fail "exit code $status, not 1"
  grep -qF "$folder holds what this script did not make" "$tmp/err" || fail "no message naming $folder: $(head -n 3 "$tmp/err")"
  kept "$folder/mine.txt"
  kept "$folder/corpus/old.txt"
  [ ! -s "$calls" ] || fail "a tool ran before the refusal: $(head -n 1 "$calls")"
done

# The scripts sharing KESTRANE_COMPARE_DIR write their subfolder beside the
# user's files and the other scripts' output, and keep it between runs.
case=shared_compare_dir
shared=$tmp/shared
users_folder "$shared"
mkdir -p "$shared/books-2000" && echo x >"$shared/books-2000/book.xlsx"
export KESTRANE_COMPARE_DIR=$shared KESTRANE_SMALL_BOOKS=3
run small_books_bench.sh "$build" "$build"
generated small_books_bench
kept "$shared/books-3/made.xlsx"
kept "$shared/mine.txt"
kept "$shared/books-2000/book.xlsx"
run small_books_bench.sh "$build" "$build"
not_generated small_books_bench
kept "$shared/books-3/made.xlsx"
# The column books come from a Python generator that needs modules the test
# cannot count on: their whole output of an earlier run is made here with
# the scripts' own helper, under the script's name, and must be read as it is.
bash -c '. "$1/bench/folders_common.sh" && own_output "$2" "$(cksum <"$1/bench/make_column_books.py")" touch "$2/made.xlsx"' \
  column_books_compare.sh "$src" "$shared/kestrane-column-books"
run column_books_compare.sh "$build"
generated kestrane-text
kept "$shared/kestrane-column-books/made.xlsx"
kept "$shared/mine.txt"
kept "$shared/books-2000/book.xlsx"
unset KESTRANE_COMPARE_DIR KESTRANE_SMALL_BOOKS

# An output of the script's own that an earlier run left unfinished, or made
# from other settings, is made again; what is whole is kept.
case=own_output
export KESTRANE_SEARCH_DIR=$tmp/search
run search_bench.sh "$build" 3
generated kestrane-corpus
kept "$tmp/search/corpus/made.txt"
echo x >"$tmp/search/corpus/extra.txt"
run search_bench.sh "$build" 3
not_generated kestrane-corpus
kept "$tmp/search/corpus/extra.txt"
run search_bench.sh "$build" 4
generated kestrane-corpus
gone "$tmp/search/corpus/extra.txt"
kept "$tmp/search/corpus/made.txt"
unset KESTRANE_SEARCH_DIR

export KESTRANE_COMPARE_DIR=$tmp/unfinished KESTRANE_SMALL_BOOKS=3
run CUT_SHORT=1 small_books_bench.sh "$build" "$build"
((status != 0)) || fail "a writer that failed went unnoticed"
kept "$tmp/unfinished/books-3/halfmade.xlsx"
run small_books_bench.sh "$build" "$build"
generated small_books_bench
gone "$tmp/unfinished/books-3/halfmade.xlsx"
kept "$tmp/unfinished/books-3/made.xlsx"
unset KESTRANE_COMPARE_DIR KESTRANE_SMALL_BOOKS

export KESTRANE_CACHE_TREE=$tmp/tree
run file_cache_bench.sh 3 "$build/bench/file_cache_bench"
generated python3
echo x >"$tmp/tree/extra.txt"
run file_cache_bench.sh 3 "$build/bench/file_cache_bench"
not_generated python3
kept "$tmp/tree/extra.txt"
run file_cache_bench.sh 4 "$build/bench/file_cache_bench"
generated python3
gone "$tmp/tree/extra.txt"
[ "$(find "$tmp/tree" -type f -name '*_draft*' | wc -l)" = 4 ] || fail "no tree of 4 files"
unset KESTRANE_CACHE_TREE

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "bench folders: every user's file kept"
