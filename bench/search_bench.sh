#!/usr/bin/env bash
# Word-list search over the generated corpus, side by side with ripgrep.
#   bench/search_bench.sh [BUILD_DIR] [FILES]
# BUILD_DIR is a Release build (default build/release); the corpus goes to /tmp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
files=${2:-4000}
work=/tmp/kestrane-search-bench
search=$build/bench/kestrane-search
if [ ! -d "$work/corpus" ] || [ "$(cat "$work/files" 2>/dev/null)" != "$files" ]; then
  rm -rf "$work" && mkdir -p "$work"
  "$build/bench/kestrane-corpus" "$work/corpus" "$files"
  echo "$files" > "$work/files"
fi
word=kestrelneedle

# Median wall time of three runs of a command (after one warm-up run).
median() {
  "$@" >/dev/null 2>&1
  local t=()
  for _ in 1 2 3; do
    local s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    local e=$(date +%s.%N)
    t+=("$(echo "$e - $s" | bc -l)")
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n 2p
}

bytes=$(du -sb "$work/corpus" | cut -f1)
printf '%-34s %8s %9s\n' "run" "seconds" "MB/s"
row() {
  local name=$1; shift
  local s; s=$(median "$@")
  printf '%-34s %8.3f %9.0f\n' "$name" "$s" "$(echo "$bytes / 1048576 / $s" | bc -l)"
}
row "kestrane case, 1 thread" "$search" --path "$work/corpus" --types .txt,.log --words $word --case --threads 1
row "rg -l -F, 1 thread" rg -l -F $word -j1 "$work/corpus"
row "kestrane case, default threads" "$search" --path "$work/corpus" --types .txt,.log --words $word --case
row "rg -l -F, default threads" rg -l -F $word "$work/corpus"
row "kestrane ignore case, 1 thread" "$search" --path "$work/corpus" --types .txt,.log --words $word --threads 1
row "rg -l -i -F, 1 thread" rg -l -i -F $word -j1 "$work/corpus"
row "kestrane ignore case, default" "$search" --path "$work/corpus" --types .txt,.log --words $word
row "rg -l -i -F, default threads" rg -l -i -F $word "$work/corpus"
