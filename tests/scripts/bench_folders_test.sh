#!/usr/bin/env bash
# The bench scripts that keep their output between runs remove only what they
# made: pointed at a folder holding a file of the user's, each leaves the
# file there; a folder of their own from an earlier run is kept when whole
# and made again when not. A stub build stands in for the tools: the
# generators write a marker file and log their call, every measuring tool
# fails, so each script stops soon after it has settled its folder and no
# benchmark runs. The bench programs given as NAME=PATH (hostile_bench,
# office_binary_bench, window_run_qbench) are run themselves, on small cases.
#   tests/scripts/bench_folders_test.sh SOURCE_DIR [NAME=PATH...]
set -uo pipefail
src=$(cd "${1:?usage: bench_folders_test.sh SOURCE_DIR [NAME=PATH...]}" && pwd)
declare -A program=()
for a in "${@:2}"; do program[${a%%=*}]=${a#*=}; done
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

# run [VARIABLE=VALUE...] SCRIPT ARGS...: runs bench/SCRIPT (or the program
# at the path SCRIPT), its exit code in status, its output in $tmp/out and
# $tmp/err, the calls of the stub tools in $calls.
run() {
  local settings=() program=$src/bench/
  while [[ $1 == *=* ]]; do settings+=("$1"); shift; done
  [[ $1 != /* ]] || program=
  : >"$calls"
  status=0
  env "${settings[@]}" "$program$1" "${@:2}" >"$tmp/out" 2>"$tmp/err" || status=$?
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
  grep -qF "set ${setting%%=*} to" "$tmp/err" || fail "the message names not ${setting%%=*}: $(head -n 3 "$tmp/err")"
  kept "$folder/mine.txt"
  kept "$folder/corpus/old.txt"
  [ ! -s "$calls" ] || fail "a tool ran before the refusal: $(head -n 1 "$calls")"
done

# A folder bearing another script's stamp is that script's: a script pointed
# at it stops and leaves it as it was, whatever the stamp says was written.
case="search_bench.sh on file_cache_bench.sh's folder"
folder=$tmp/other-stamp
mkdir -p "$folder/d"
echo x >"$folder/d/f_draft0.txt"
printf 'made by file_cache_bench.sh\nwrote d\ncomplete 1 files\n' >"$folder/.kestrane-stamp"
before=$(cd "$folder" && find . -type f -print0 | sort -z | xargs -0 md5sum)
run KESTRANE_SEARCH_DIR="$folder" search_bench.sh "$build" 3
((status == 1)) || fail "exit code $status, not 1"
grep -qF "set KESTRANE_SEARCH_DIR to" "$tmp/err" || fail "the message names not KESTRANE_SEARCH_DIR: $(head -n 3 "$tmp/err")"
[ "$(cd "$folder" && find . -type f -print0 | sort -z | xargs -0 md5sum)" = "$before" ] || fail "the folder changed"
[ ! -s "$calls" ] || fail "a tool ran before the refusal: $(head -n 1 "$calls")"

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
bash -c '. "$1/bench/folders_common.sh" && own_output "$2" KESTRANE_COMPARE_DIR "$(cksum <"$1/bench/make_column_books.py")" touch "$2/made.xlsx"' \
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
echo x >"$tmp/tree/d/extra.txt"
run file_cache_bench.sh 3 "$build/bench/file_cache_bench"
not_generated python3
kept "$tmp/tree/d/extra.txt"
run file_cache_bench.sh 4 "$build/bench/file_cache_bench"
generated python3
gone "$tmp/tree/d/extra.txt"
[ "$(find "$tmp/tree" -type f -name '*_draft*' | wc -l)" = 4 ] || fail "no tree of 4 files"
unset KESTRANE_CACHE_TREE

# A folder of the script's own whose output is to be made again for other
# settings, and which holds besides a file of the user's and another
# script's output (small_books_bench.sh's, under a shared folder): all of it
# stays as it was, and the message names the variable; once the others are
# moved out, the output is made again. Each row: the variable, the script
# and its arguments on the first run and on the second, its generator.
changes=(
  "KESTRANE_SEARCH_DIR|search_bench.sh $build 3|search_bench.sh $build 4|kestrane-corpus"
  "KESTRANE_CACHE_TREE|file_cache_bench.sh 3 $build/bench/file_cache_bench|file_cache_bench.sh 4 $build/bench/file_cache_bench|python3"
)
# tree DIR: each file under DIR with its checksum.
tree() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r md5sum); }
for row in "${changes[@]}"; do
  IFS='|' read -r variable first second generator <<<"$row"
  folder=$tmp/change-$variable
  case="$second beside others' files"
  read -r -a words <<<"$first"
  run "$variable=$folder" "${words[@]}"
  generated "$generator"
  run "KESTRANE_COMPARE_DIR=$folder" KESTRANE_SMALL_BOOKS=3 small_books_bench.sh "$build" "$build"
  kept "$folder/books-3/made.xlsx"
  echo "the user's" >"$folder/report.txt"
  before=$(tree "$folder")
  read -r -a words <<<"$second"
  run "$variable=$folder" "${words[@]}"
  ((status == 1)) || fail "exit code $status, not 1"
  not_generated "$generator"
  grep -qF "set $variable to" "$tmp/err" || fail "the message names not $variable: $(head -n 3 "$tmp/err")"
  [ "$(tree "$folder")" = "$before" ] || fail "the folder changed: $(diff <(echo "$before") <(tree "$folder") | head -n 4)"
  rm -r "$folder/report.txt" "$folder/books-3"
  run "$variable=$folder" "${words[@]}"
  generated "$generator"
done

# make_office_set.py, on a LibreOffice stub that writes each file as a
# compound file holding a body and the summary stream that carries the
# preview picture, writes the set's files only, each whole, and never one
# over a file it did not write; it leaves a deck of the user's as it was.
stub "$build/bench/office_binary_bench" '[ "$1" = --generate ] || exit 3'
cat >"$tmp/path/soffice" <<EOF
#!/usr/bin/python3
import os, sys
sys.path.insert(0, "$src/tests/fixtures/office")
import cfb
a = sys.argv
out, kind = a[a.index("--outdir") + 1], a[a.index("--convert-to") + 1][:3]
for s in a[a.index("--outdir") + 2:]:
    with open(os.path.join(out, os.path.splitext(os.path.basename(s))[0] + "." + kind), "wb") as f:
        f.write(cfb.write_streams([("Body", b"x" * 5000), ("\x05SummaryInformation", b"p" * 5000)]))
EOF
chmod +x "$tmp/path/soffice"
# streams FILE: the names of the compound file's streams.
streams() {
  PYTHONHOME= /usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import cfb
print(" ".join(n for n, _ in cfb.read_streams(open(sys.argv[2], "rb").read())))' "$src/tests/fixtures/office" "$1"
}
case="make_office_set.py beside the user's deck"
mkdir -p "$tmp/set1"
PYTHONHOME= "$tmp/path/soffice" --convert-to ppt --outdir "$tmp/set1" deck.fodp
deck=$(md5sum <"$tmp/set1/deck.ppt")
run PYTHONHOME= make_office_set.py "$tmp/set1"
((status == 0)) || fail "exit code $status: $(head -n 3 "$tmp/err")"
[ "$(md5sum <"$tmp/set1/deck.ppt")" = "$deck" ] || fail "the user's deck.ppt was written over"
kept "$tmp/set1/real00.doc"
[ "$(streams "$tmp/set1/real29.ppt")" = Body ] || fail "real29.ppt holds $(streams "$tmp/set1/real29.ppt")"
[ "$(find "$tmp/set1" -mindepth 1 | wc -l)" = 61 ] || fail "not the set and the deck: $(ls -A "$tmp/set1" | head -n 3)"
case="office_binary_compare.sh with a file of a name of the set in KESTRANE_OFFICE_SET"
users_folder "$tmp/set2"
echo "the user's" >"$tmp/set2/real05.ppt"
run PYTHONHOME= KESTRANE_OFFICE_SET="$tmp/set2" KESTRANE_BENCH_DIR="$tmp/generated" office_binary_compare.sh "$build"
grep -qF KESTRANE_OFFICE_SET "$tmp/out" || fail "the message names not KESTRANE_OFFICE_SET: $(head -n 3 "$tmp/out")"
[ "$(cat "$tmp/set2/real05.ppt")" = "the user's" ] || fail "the user's real05.ppt was written over"
[ "$(ls -A "$tmp/set2" | tr '\n' ' ')" = "mine.txt real05.ppt " ] || fail "the folder changed: $(ls -A "$tmp/set2" | head -n 3)"
case="make_big_books.py with a file of a name of its books in DIR"
users_folder "$tmp/big"
echo "the user's" >"$tmp/big/big-001-rows-set-4x16000x12.xls"
run PYTHONHOME= make_big_books.py "$tmp/big" 3
((status == 1)) || fail "exit code $status, not 1"
grep -qF DIR "$tmp/err" || fail "the message names not DIR: $(head -n 3 "$tmp/err")"
[ "$(cat "$tmp/big/big-001-rows-set-4x16000x12.xls")" = "the user's" ] || fail "the user's file was written over"
[ "$(ls -A "$tmp/big" | tr '\n' ' ')" = "big-001-rows-set-4x16000x12.xls mine.txt " ] ||
  fail "the folder changed: $(ls -A "$tmp/big" | head -n 3)"
case="make_block_books.py with a file of a name of its books in DIR"
users_folder "$tmp/blocks"
echo "the user's" >"$tmp/blocks/masters-2.xlsx"
run PYTHONHOME= make_block_books.py "$tmp/blocks"
((status == 1)) || fail "exit code $status, not 1"
grep -qF DIR "$tmp/err" || fail "the message names not DIR: $(head -n 3 "$tmp/err")"
[ "$(cat "$tmp/blocks/masters-2.xlsx")" = "the user's" ] || fail "the user's file was written over"
[ "$(ls -A "$tmp/blocks" | tr '\n' ' ')" = "masters-2.xlsx mine.txt " ] ||
  fail "the folder changed: $(ls -A "$tmp/blocks" | head -n 3)"

# The bench programs themselves. Sanitizer builds would report the leaks of
# a program stopped early.
export ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
# hostile_bench writes only into a folder of its own, and there neither reads
# as a case nor removes a file of a case's name that it did not write.
if [ -n "${program[hostile_bench]:-}" ]; then
  hostile=${program[hostile_bench]}
  case="hostile_bench --dir in the user's folder"
  users_folder "$tmp/h1"
  echo "the user's" >"$tmp/h1/claims.pdf"
  run "$hostile" --dir "$tmp/h1" --only claims.pdf
  ((status == 1)) || fail "exit code $status, not 1"
  grep -qF -- "--dir" "$tmp/err" || fail "the message names not --dir: $(head -n 3 "$tmp/err")"
  [ "$(cat "$tmp/h1/claims.pdf")" = "the user's" ] || fail "the user's claims.pdf was written over"
  case="hostile_bench --dir in its own folder"
  run "$hostile" --dir "$tmp/h2" --only claims.pdf
  ((status == 0)) || fail "exit code $status: $(head -n 3 "$tmp/err")"
  gone "$tmp/h2/claims.pdf"
  echo "the user's" >"$tmp/h2/claims.pdf"
  run "$hostile" --dir "$tmp/h2" --only claims.pdf
  ((status == 1)) || fail "exit code $status, not 1"
  [ "$(cat "$tmp/h2/claims.pdf" 2>/dev/null)" = "the user's" ] || fail "the user's claims.pdf was written over or removed"
  rm "$tmp/h2/claims.pdf"
  run "$hostile" --dir "$tmp/h2" --only claims.pdf --keep
  ((status == 0)) || fail "exit code $status: $(head -n 3 "$tmp/err")"
  run "$hostile" --dir "$tmp/h2" --only claims.pdf
  ((status == 0)) || fail "its kept file was not read again: exit code $status: $(head -n 3 "$tmp/err")"
  gone "$tmp/h2/claims.pdf"
fi
# office_binary_bench writes its set under names of its own only.
if [ -n "${program[office_binary_bench]:-}" ]; then
  case="office_binary_bench --generate beside a file of a name of the set"
  users_folder "$tmp/o1"
  run "${program[office_binary_bench]}" --generate "$tmp/o1"
  ((status == 1)) || fail "exit code $status, not 1"
  kept "$tmp/o1/mine.txt"
  gone "$tmp/o1/doc0.doc"
  run "${program[office_binary_bench]}" --generate "$tmp/o2"
  ((status == 0)) || fail "exit code $status: $(head -n 3 "$tmp/err")"
  echo "the user's" >"$tmp/o2/doc7.doc"
  sed -i '/^wrote doc7.doc$/d' "$tmp/o2/.kestrane-stamp"
  run "${program[office_binary_bench]}" --generate "$tmp/o2"
  ((status == 1)) || fail "exit code $status, not 1"
  [ "$(cat "$tmp/o2/doc7.doc")" = "the user's" ] || fail "the user's doc7.doc was written over"
fi
# window_run_qbench makes its files again for another --files count only in
# a folder holding nothing but what it wrote; it stops before its window.
if [ -n "${program[window_run_qbench]:-}" ]; then
  case="window_run_qbench --files beside others' files"
  folder=$tmp/window
  mkdir -p "$folder/d0" "$folder/books-3"
  printf 'made by window_run_qbench\nwrote d0\ncomplete 3\n' >"$folder/.kestrane-stamp"
  echo x >"$folder/d0/f0.txt"
  echo x >"$folder/books-3/made.xlsx"
  echo "the user's" >"$folder/report.txt"
  before=$(tree "$folder")
  run "${program[window_run_qbench]}" --files 4 --dir "$folder" --search /bin/false
  ((status == 1)) || fail "exit code $status, not 1"
  grep -qF -- "--dir" "$tmp/err" || fail "the message names not --dir: $(head -n 3 "$tmp/err")"
  [ "$(tree "$folder")" = "$before" ] || fail "the folder changed: $(diff <(echo "$before") <(tree "$folder") | head -n 4)"
  case="window_run_qbench --dir in the user's folder"
  users_folder "$tmp/window2"
  run "${program[window_run_qbench]}" --files 4 --dir "$tmp/window2" --search /bin/false
  ((status == 1)) || fail "exit code $status, not 1"
  grep -qF -- "--dir" "$tmp/err" || fail "the message names not --dir: $(head -n 3 "$tmp/err")"
  [ "$(ls -A "$tmp/window2")" = mine.txt ] || fail "the folder changed: $(ls -A "$tmp/window2")"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "bench folders: every user's file kept"
