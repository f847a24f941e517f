#!/usr/bin/env bash
# Word-list search over the generated corpus, side by side with ripgrep: wall
# time (median of five warm runs, the two programs in turns), hits and peak
# memory of each run.
#   bench/search_bench.sh [BUILD_DIR] [FILES]
# BUILD_DIR is a Release build (default build/release); the corpus goes to /tmp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
files=${2:-4000}
work=/tmp/kestrane-search-bench
search=$build/bench/kestrane-search
# The corpus is written again when its size or its generator changes.
stamp="$files corpus-2"
if [ ! -d "$work/corpus" ] || [ "$(cat "$work/files" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$work" && mkdir -p "$work"
  "$build/bench/kestrane-corpus" "$work/corpus" "$files"
  echo "$stamp" > "$work/files"
fi
word=kestrelneedle
cjk=隼鸟搜寻
several=(kestrelneedle ospreyledger "$cjk" marshharrier)
joined=$(IFS=,; echo "${several[*]}")
rgSeveral=()
for w in "${several[@]}"; do rgSeveral+=(-e "$w"); done

# Wall time of one run of a command.
seconds() {
  local s=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  local e=$(date +%s.%N)
  echo "$e - $s" | bc -l
}

# Files found: kestrane-search prints a summary line after the paths.
hits() { "$@" 2>/dev/null | grep -vc '^files=' || true; }

# Peak resident memory in MB.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }

bytes=$(du -sb "$work/corpus" | cut -f1)
printf '%-38s %8s %7s %6s %8s\n' "run" "seconds" "MB/s" "hits" "peak MB"
line() {
  printf '%-38s %8.3f %7.0f %6s %8s\n' "$1" "$2" "$(echo "$bytes / 1048576 / $2" | bc -l)" \
    "$(hits "${@:3}")" "$(peak "${@:3}")"
}
# Kestrane (the array K) and ripgrep (the array R) taken in turns, after a
# warm-up run of each, so that the load of the machine weighs on both alike;
# the median of five runs each.
pair() {
  "${K[@]}" >/dev/null 2>&1
  "${R[@]}" >/dev/null 2>&1
  local tk=() tr=()
  for _ in 1 2 3 4 5; do
    tk+=("$(seconds "${K[@]}")")
    tr+=("$(seconds "${R[@]}")")
  done
  line "$1" "$(printf '%s\n' "${tk[@]}" | sort -n | sed -n 3p)" "${K[@]}"
  line "$2" "$(printf '%s\n' "${tr[@]}" | sort -n | sed -n 3p)" "${R[@]}"
}
k=("$search" --path "$work/corpus" --types .txt,.log)
K=("${k[@]}" --words $word --case --threads 1); R=(rg -l -F $word -j1 "$work/corpus")
pair "kestrane case, 1 thread" "rg -l -F, 1 thread"
K=("${k[@]}" --words $word --case); R=(rg -l -F $word "$work/corpus")
pair "kestrane case, default threads" "rg -l -F, default threads"
K=("${k[@]}" --words $word --threads 1); R=(rg -l -i -F $word -j1 "$work/corpus")
pair "kestrane ignore case, 1 thread" "rg -l -i -F, 1 thread"
K=("${k[@]}" --words $word); R=(rg -l -i -F $word "$work/corpus")
pair "kestrane ignore case, default" "rg -l -i -F, default threads"
K=("${k[@]}" --words "$cjk" --case --threads 1); R=(rg -l -F "$cjk" -j1 "$work/corpus")
pair "kestrane CJK word, 1 thread" "rg -l -F CJK word, 1 thread"
K=("${k[@]}" --words "$cjk" --case); R=(rg -l -F "$cjk" "$work/corpus")
pair "kestrane CJK word, default threads" "rg -l -F CJK word, default threads"
K=("${k[@]}" --words "$joined" --threads 1); R=(rg -l -i -F "${rgSeveral[@]}" -j1 "$work/corpus")
pair "kestrane 4 words ignore case, 1 thread" "rg -l -i -F 4 words, 1 thread"
K=("${k[@]}" --words "$joined"); R=(rg -l -i -F "${rgSeveral[@]}" "$work/corpus")
pair "kestrane 4 words ignore case, default" "rg -l -i -F 4 words, default threads"
