#!/usr/bin/env bash
# Runs office_binary_bench and, on the same .doc and .ppt files, kestrane-text,
# antiword and catppt (one process each over a whole set, in turns, the median
# of the rounds), printing MB/s and files/s side by side. The in-process
# benchmark reports the median of five repetitions.
#   bench/office_binary_compare.sh BUILD_DIR     (a Release build with benchmarks)
# Two sets: the benchmark's generated one (antiword crashes on these minimal
# documents, so only catppt is compared there), and files made by LibreOffice
# (bench/make_office_set.py, when soffice is installed, or an existing
# $KESTRANE_OFFICE_SET folder), where only antiword is: catppt reads none of
# its .ppt files. A run that fails or prints nothing fails its comparison
# (turns_common.sh) and the script's exit code.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: office_binary_compare.sh BUILD_DIR}
gen=${KESTRANE_BENCH_DIR:-/tmp/kestrane-bench-office}
real=${KESTRANE_OFFICE_SET:-/tmp/kestrane-office-real}
export KESTRANE_BENCH_DIR=$gen
"$build/bench/office_binary_bench" --generate "$gen"
# Without LibreOffice (a peer missing) its set is left out; a LibreOffice
# that writes no set fails the script.
failed=0
if ! ls "$real"/*.doc >/dev/null 2>&1; then
  if ! command -v soffice >/dev/null; then
    echo "LibreOffice's set: no soffice and no $real/*.doc; its comparisons are left out"
  elif ! /usr/bin/python3 "$src/bench/make_office_set.py" "$real"; then
    echo "LibreOffice's set: not made in $real (above; KESTRANE_OFFICE_SET names that folder); its comparisons are left out"
    failed=1
  fi
fi
if ls "$real"/*.doc >/dev/null 2>&1; then export KESTRANE_OFFICE_SET=$real; fi

# KESTRANE_PROCESS_ONLY=1 leaves out the in-process benchmark.
if [ -z "${KESTRANE_PROCESS_ONLY:-}" ]; then
  "$build/bench/office_binary_bench" --benchmark_min_time=1 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_counters_tabular=true
fi

. "$(dirname "$0")/turns_common.sh"

# A file no extractor can read: running a tool on it costs its start-up.
tiny=$(mktemp --suffix=.txt)
echo x >"$tiny"
trap 'rm -f "$tiny"' EXIT

# name seconds start-up bytes files: whole run, and with the start-up taken off.
report() {
  local net
  net=$(echo "$2 - $3" | bc -l)
  if [ "$(echo "$net < 0.0005" | bc -l)" = 1 ]; then net=0.0005; fi
  printf '  %-14s %7.3f s %8.1f MB/s %8.1f files/s | less start-up %5.3f s: %8.1f MB/s %8.1f files/s\n' \
    "$1" "$2" "$(echo "$4 / 1048576 / $2" | bc -l)" "$(echo "$5 / $2" | bc -l)" "$3" \
    "$(echo "$4 / 1048576 / $net" | bc -l)" "$(echo "$5 / $net" | bc -l)"
  echo "$net"
}

compare() {  # set-name dir kind other-tool...
  local name=$1 dir=$2 kind=$3
  shift 3
  local files=("$dir"/*."$kind")
  [ -e "${files[0]}" ] || return 0
  local bytes n
  bytes=$(cat "${files[@]}" | wc -c)
  n=${#files[@]}
  echo "$name .$kind: $n files, $(echo "$bytes / 1048576" | bc -l | cut -c1-5) MB"
  local tool=("$@") k0 k1 t0 t1 kn tn line load0 f blank=0
  # A reader that reads nothing of some files would be timed on less work.
  for f in "${files[@]}"; do
    [[ $("${tool[@]}" "$f" 2>/dev/null || true) =~ [^[:space:]] ]] || blank=$((blank + 1))
  done
  if ((blank > 0)); then
    echo "  FAILED: $1 printed nothing on $blank of $n files; no comparison"
    failed=1
    return 0
  fi
  load0=$(load_average)
  if ! in_turns '?k_tiny' k_set '?t_tiny' t_set; then
    echo "  no comparison: a run failed or printed nothing (above)"
    failed=1
    return 0
  fi
  k0=${MEDIAN[k_tiny]} k1=${MEDIAN[k_set]} t0=${MEDIAN[t_tiny]} t1=${MEDIAN[t_set]}
  echo "  (median of ${KESTRANE_ROUNDS:-5} rounds in turns; load $load0 -> $(load_average))"
  echo "  printed: kestrane-text ${OUTPUT_BYTES[k_set]} bytes, $1 ${OUTPUT_BYTES[t_set]} bytes"
  echo "  rounds: kestrane-text ${ROUNDS_OF[k_set]} s; $1 ${ROUNDS_OF[t_set]} s"
  echo "  processor time (user and system, median): kestrane-text ${CPU_MEDIAN[k_set]} s, $1 ${CPU_MEDIAN[t_set]} s"
  { read -r line; echo "$line"; read -r kn; } < <(report kestrane-text "$k1" "$k0" "$bytes" "$n")
  { read -r line; echo "$line"; read -r tn; } < <(report "$1" "$t1" "$t0" "$bytes" "$n")
  printf '  kestrane-text speed-up: %.1fx whole run, %.1fx less start-up; %s time / kestrane-text time by round: %s\n' \
    "$(echo "$t1 / $k1" | bc -l)" "$(echo "$tn / $kn" | bc -l)" "$1" "$(ratio_spread t_set k_set)"
}

# One run each, over the set compare() names (files, tool) or the tiny file.
k_tiny() { "$build/bench/kestrane-text" "$tiny"; }
k_set() { "$build/bench/kestrane-text" "${files[@]}"; }
t_tiny() { "${tool[@]}" "$tiny"; }
t_set() { "${tool[@]}" "${files[@]}"; }

# catppt prints nothing, with exit code 0, on the .ppt files LibreOffice
# writes (it does not find their text), so it is compared on the generated
# set only; antiword crashes on some of the generated .doc files.
echo
compare generated "$gen" ppt catppt -d utf-8
compare LibreOffice "$real" doc antiword -m UTF-8.txt
exit $failed
