#!/usr/bin/env bash
# Runs office_binary_bench and, on the same .doc and .ppt files, kestrane-text,
# antiword and catppt (one process each over a whole set), printing MB/s and
# files/s side by side.
#   bench/office_binary_compare.sh BUILD_DIR     (a Release build with benchmarks)
# Two sets: the benchmark's generated one (antiword crashes on these minimal
# documents, so only catppt is compared there), and files made by LibreOffice
# (bench/make_office_set.py, when soffice is installed, or an existing
# $KESTRANE_OFFICE_SET folder).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: office_binary_compare.sh BUILD_DIR}
gen=${KESTRANE_BENCH_DIR:-/tmp/kestrane-bench-office}
real=${KESTRANE_OFFICE_SET:-/tmp/kestrane-office-real}
export KESTRANE_BENCH_DIR=$gen
"$build/bench/office_binary_bench" --generate "$gen"
if ! ls "$real"/*.doc >/dev/null 2>&1 && command -v soffice >/dev/null; then
  /usr/bin/python3 "$src/bench/make_office_set.py" "$real"
fi
if ls "$real"/*.doc >/dev/null 2>&1; then export KESTRANE_OFFICE_SET=$real; fi

"$build/bench/office_binary_bench" --benchmark_min_time=2 --benchmark_counters_tabular=true

# Best wall time of five runs of a command, in seconds.
best_of_5() {
  local best="" s e t
  for _ in 1 2 3 4 5; do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

report() {  # name seconds bytes files
  printf '  %-22s %8.3f s %9.2f MB/s %9.1f files/s\n' "$1" "$2" \
    "$(echo "$3 / 1048576 / $2" | bc -l)" "$(echo "$4 / $2" | bc -l)"
}

compare() {  # set-name dir kind other-tool...
  local name=$1 dir=$2 kind=$3
  shift 3
  local files=("$dir"/*."$kind")
  [ -e "${files[0]}" ] || return 0
  local bytes n ours theirs
  bytes=$(cat "${files[@]}" | wc -c)
  n=${#files[@]}
  echo "$name .$kind: $n files, $(echo "$bytes / 1048576" | bc -l | cut -c1-5) MB"
  ours=$(best_of_5 "$build/bench/kestrane-text" "${files[@]}")
  report kestrane-text "$ours" "$bytes" "$n"
  theirs=$(best_of_5 "$@" "${files[@]}")
  report "$1" "$theirs" "$bytes" "$n"
  printf '  %-22s %8.1fx\n' "kestrane-text speed-up" "$(echo "$theirs / $ours" | bc -l)"
}

echo
compare generated "$gen" ppt catppt -d utf-8
compare LibreOffice "$real" doc antiword -m UTF-8.txt
compare LibreOffice "$real" ppt catppt -d utf-8
