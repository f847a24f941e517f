#!/usr/bin/env bash
# Word-list search over the generated corpus, side by side with ripgrep: wall
# time (median of five warm runs), hits and peak memory of each run.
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

# Median wall time of five runs of a command (after one warm-up run).
median() {
  "$@" >/dev/null 2>&1
  local t=()
  for _ in 1 2 3 4 5; do
    local s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    local e=$(date +%s.%N)
    t+=("$(echo "$e - $s" | bc -l)")
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n 3p
}

# Files found: kestrane-search prints a summary line after the paths.
hits() { "$@" 2>/dev/null | grep -vc '^files=' || true; }

# Peak resident memory in MB.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }

bytes=$(du -sb "$work/corpus" | cut -f1)
printf '%-38s %8s %7s %6s %8s\n' "run" "seconds" "MB/s" "hits" "peak MB"
row() {
  local name=$1; shift
  local s; s=$(median "$@")
  printf '%-38s %8.3f %7.0f %6s %8s\n' "$name" "$s" "$(echo "$bytes / 1048576 / $s" | bc -l)" \
    "$(hits "$@")" "$(peak "$@")"
}
k=("$search" --path "$work/corpus" --types .txt,.log)
row "kestrane case, 1 thread" "${k[@]}" --words $word --case --threads 1
row "rg -l -F, 1 thread" rg -l -F $word -j1 "$work/corpus"
row "kestrane case, default threads" "${k[@]}" --words $word --case
row "rg -l -F, default threads" rg -l -F $word "$work/corpus"
row "kestrane ignore case, 1 thread" "${k[@]}" --words $word --threads 1
row "rg -l -i -F, 1 thread" rg -l -i -F $word -j1 "$work/corpus"
row "kestrane ignore case, default" "${k[@]}" --words $word
row "rg -l -i -F, default threads" rg -l -i -F $word "$work/corpus"
row "kestrane CJK word, 1 thread" "${k[@]}" --words "$cjk" --case --threads 1
row "rg -l -F CJK word, 1 thread" rg -l -F "$cjk" -j1 "$work/corpus"
row "kestrane CJK word, default threads" "${k[@]}" --words "$cjk" --case
row "rg -l -F CJK word, default threads" rg -l -F "$cjk" "$work/corpus"
row "kestrane 4 words ignore case, 1 thread" "${k[@]}" --words "$joined" --threads 1
row "rg -l -i -F 4 words, 1 thread" rg -l -i -F "${rgSeveral[@]}" -j1 "$work/corpus"
row "kestrane 4 words ignore case, default" "${k[@]}" --words "$joined"
row "rg -l -i -F 4 words, default threads" rg -l -i -F "${rgSeveral[@]}" "$work/corpus"
