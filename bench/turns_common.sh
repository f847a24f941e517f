# Shared by the process-against-process comparisons (sourced): every program
# runs once a round, in turns, each round starting one further, and the figure
# is the median of the rounds, so a quiet or busy moment favours none of them.
# KESTRANE_ROUNDS (default 5) sets the rounds.
#
# A run that fails, crashes or prints nothing is no fast round: before the
# timed rounds each program runs once with its output kept, and it must exit
# with 0 and print something that is not blank (kestrane-text, text from every
# file); every timed run must exit with 0 too. Otherwise in_turns says which
# program failed and how, and returns 1 without figures.

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# The lowest and highest of numbers, one a line: "low–high".
spread() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {print lo "–" hi}'; }

load_average() { cut -d' ' -f1 /proc/loadavg; }

# How a run ended, from its exit status.
exit_text() {
  if (($1 > 128)); then echo "killed by signal $(($1 - 128)) ($(kill -l $(($1 - 128)) 2>/dev/null))"; else echo "exit code $1"; fi
}

# check_run NAME COMMAND...: runs the command once with its output kept; fails
# (with a line on stderr) when it exits with other than 0 or prints nothing
# but blanks. Sets OUTPUT_BYTES[NAME] to the bytes it printed.
declare -A OUTPUT_BYTES=()
check_run() {
  local name=$1 out status=0
  shift
  out=$(mktemp)
  "$@" >"$out" 2>/dev/null || status=$?
  OUTPUT_BYTES[$name]=$(wc -c <"$out")
  if ((status != 0)); then
    echo "FAILED: $name: $(exit_text $status)" >&2
    rm -f "$out"
    return 1
  fi
  if ! grep -q '[^[:space:]]' "$out"; then
    echo "FAILED: $name exited with 0 but printed nothing (${OUTPUT_BYTES[$name]} bytes, all blank)" >&2
    rm -f "$out"
    return 1
  fi
  if ! no_empty_text "$out"; then
    echo "FAILED: $name: kestrane-text read no text from $(grep -c '^== BYTES 0$' "$out") file(s):" \
      "$(grep -B1 -m1 '^== BYTES 0$' "$out" | head -1)" >&2
    rm -f "$out"
    return 1
  fi
  rm -f "$out"
}

# kestrane-text exits with 0 and prints its headers whatever it read; a file
# it got no text from has "== BYTES 0" (its error line just above). True when
# the output FILE has none.
no_empty_text() { ! grep -q '^== BYTES 0$' "$1"; }

# in_turns FUNCTION... runs the functions (each one program run) in turns and
# sets MEDIAN[FUNCTION] to the median wall time in seconds, ROUNDS_OF[FUNCTION]
# to every round's time, CPU_MEDIAN[FUNCTION] to the median processor time
# (user and system), OUTPUT_BYTES[FUNCTION] to what the checking run printed.
# A name written ?FUNCTION is a start-up probe on a file the program cannot
# read: its exit code and output are not checked, and its figures go under
# FUNCTION. Times are read with the shell's own clock, to the millisecond.
declare -A MEDIAN=() ROUNDS_OF=() CPU_MEDIAN=()
in_turns() {
  local rounds=${KESTRANE_ROUNDS:-5} fs=() probe=() r i k f s e status times
  local -A all=() cpu=()
  local TIMEFORMAT='%3R %3U+%3S'
  for f in "$@"; do
    if [[ $f == \?* ]]; then fs+=("${f#\?}"); probe+=(1); else fs+=("$f"); probe+=(0); fi
  done
  for ((i = 0; i < ${#fs[@]}; i++)); do
    if ((probe[i])); then "${fs[$i]}" >/dev/null 2>&1 || true; continue; fi
    check_run "${fs[$i]}" "${fs[$i]}" || return 1
  done
  times=$(mktemp)
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < ${#fs[@]}; i++)); do
      k=$(((i + r) % ${#fs[@]}))
      f=${fs[$k]}
      status=0
      { time "$f" >/dev/null 2>&1; } 2>"$times" || status=$?
      if ((status != 0 && !probe[k])); then
        echo "FAILED: $f in round $((r + 1)): $(exit_text $status)" >&2
        rm -f "$times"
        return 1
      fi
      read -r s e <"$times"
      all[$f]+="$s "
      cpu[$f]+="$e "
    done
  done
  rm -f "$times"
  for f in "${fs[@]}"; do
    ROUNDS_OF[$f]=${all[$f]% }
    MEDIAN[$f]=$(echo ${all[$f]} | tr ' ' '\n' | median)
    CPU_MEDIAN[$f]=$(echo ${cpu[$f]} | tr ' ' '\n' | bc -l | median)
  done
}

# ratio_spread A B: the median and the spread of the round-by-round ratios
# A / B of two functions timed in the same in_turns call ("0.91 (0.85–1.02)").
ratio_spread() {
  local -a a b
  read -r -a a <<<"${ROUNDS_OF[$1]}"
  read -r -a b <<<"${ROUNDS_OF[$2]}"
  local i x y ratios=()
  for ((i = 0; i < ${#a[@]}; i++)); do
    # Times are read to the millisecond: a 0 is under half of one.
    x=${a[$i]} y=${b[$i]}
    [ "$x" = 0.000 ] && x=0.0005
    [ "$y" = 0.000 ] && y=0.0005
    ratios+=("$(echo "$x / $y" | bc -l)")
  done
  printf '%.2f (%s)' "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(printf '%.2f\n' "${ratios[@]}" | spread)"
}
