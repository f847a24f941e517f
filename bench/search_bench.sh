#!/usr/bin/env bash
# Word-list search over the generated corpus, side by side with ripgrep: wall
# time (median of KESTRANE_ROUNDS warm runs, default 5, the two programs in
# turns), the ratio of their times round by round, processor time (user and
# system, median), hits and peak memory of each run.
#   bench/search_bench.sh [BUILD_DIR] [FILES]
# BUILD_DIR is a Release build (default build/release). KESTRANE_SEARCH_DIR
# (default /tmp/kestrane-search-bench) names the script's own folder, which
# holds the corpus (corpus/) (folders_common.sh): the
# script removes there only what its stamp records, and stops when it
# holds anything else.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
files=${2:-4000}
work=${KESTRANE_SEARCH_DIR:-/tmp/kestrane-search-bench}
search=$build/bench/kestrane-search
. "$(dirname "$0")/folders_common.sh"
# The corpus is written again when its size or its generator changes.
own_output "$work" KESTRANE_SEARCH_DIR "$files corpus-2" "$build/bench/kestrane-corpus" "$work/corpus" "$files"
word=kestrelneedle
cjk=隼鸟搜寻
several=(kestrelneedle ospreyledger "$cjk" marshharrier)
joined=$(IFS=,; echo "${several[*]}")
rgSeveral=()
for w in "${several[@]}"; do rgSeveral+=(-e "$w"); done

. "$(dirname "$0")/turns_common.sh"

# Files found: kestrane-search prints a summary line after the paths.
hits() { "$@" 2>/dev/null | grep -vc '^files=' || true; }

# Peak resident memory in MB.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }

bytes=$(du -sb "$work/corpus" | cut -f1)
printf '%-38s %8s %7s %7s %6s %8s  %s\n' "run" "seconds" "MB/s" "cpu s" "hits" "peak MB" "rounds"
line() {
  printf '%-38s %8.3f %7.0f %7.3f %6s %8s  %s\n' "$1" "$2" "$(echo "$bytes / 1048576 / $2" | bc -l)" \
    "$5" "$3" "$(peak "${@:6}")" "$4"
}
# Kestrane (the array K) and ripgrep (the array R) taken in turns
# (turns_common.sh: a checking run of each first, then KESTRANE_ROUNDS rounds,
# default 5), so that the load of the machine weighs on both alike, and the
# ratio of their times in each round. A run that fails, or finds no file,
# fails the comparison and the script's exit code.
run_k() { "${K[@]}"; }
run_r() { "${R[@]}"; }
failed=0
pair() {
  local hk hr load0
  hk=$(hits "${K[@]}") hr=$(hits "${R[@]}") load0=$(load_average)
  if ((hk == 0 || hr == 0)) || ! in_turns run_k run_r; then
    echo "$1: no comparison (a run failed, or found no file: $hk / $hr)"
    failed=1
    return 0
  fi
  line "$1" "${MEDIAN[run_k]}" "$hk" "${ROUNDS_OF[run_k]}" "${CPU_MEDIAN[run_k]}" "${K[@]}"
  line "$2" "${MEDIAN[run_r]}" "$hr" "${ROUNDS_OF[run_r]}" "${CPU_MEDIAN[run_r]}" "${R[@]}"
  echo "  Kestrane time / ripgrep time by round: $(ratio_spread run_k run_r); load $load0 -> $(load_average)"
}
# KESTRANE_ONE_CORE=N runs both programs of the one-thread pairs on core N
# (taskset): on a busy machine that keeps either from being moved between
# cores, and Kestrane's folder walk and its one worker then share the core.
one=()
if [ -n "${KESTRANE_ONE_CORE:-}" ]; then one=(taskset -c "$KESTRANE_ONE_CORE"); fi
k=("$search" --path "$work/corpus" --types .txt,.log)
K=("${one[@]}" "${k[@]}" --words $word --case --threads 1); R=("${one[@]}" rg -l -F $word -j1 "$work/corpus")
pair "kestrane case, 1 thread" "rg -l -F, 1 thread"
K=("${k[@]}" --words $word --case); R=(rg -l -F $word "$work/corpus")
pair "kestrane case, default threads" "rg -l -F, default threads"
K=("${one[@]}" "${k[@]}" --words $word --threads 1); R=("${one[@]}" rg -l -i -F $word -j1 "$work/corpus")
pair "kestrane ignore case, 1 thread" "rg -l -i -F, 1 thread"
K=("${k[@]}" --words $word); R=(rg -l -i -F $word "$work/corpus")
pair "kestrane ignore case, default" "rg -l -i -F, default threads"
K=("${one[@]}" "${k[@]}" --words "$cjk" --case --threads 1); R=("${one[@]}" rg -l -F "$cjk" -j1 "$work/corpus")
pair "kestrane CJK word, 1 thread" "rg -l -F CJK word, 1 thread"
K=("${k[@]}" --words "$cjk" --case); R=(rg -l -F "$cjk" "$work/corpus")
pair "kestrane CJK word, default threads" "rg -l -F CJK word, default threads"
K=("${one[@]}" "${k[@]}" --words "$joined" --threads 1); R=("${one[@]}" rg -l -i -F "${rgSeveral[@]}" -j1 "$work/corpus")
pair "kestrane 4 words ignore case, 1 thread" "rg -l -i -F 4 words, 1 thread"
K=("${k[@]}" --words "$joined"); R=(rg -l -i -F "${rgSeveral[@]}" "$work/corpus")
pair "kestrane 4 words ignore case, default" "rg -l -i -F 4 words, default threads"
exit $failed
