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
# (with a line on stderr) when it exits with other than 0, prints nothing but
# blanks, or is kestrane-text and read no text from a file. Sets
# OUTPUT_BYTES[NAME] to the bytes it printed.
declare -A OUTPUT_BYTES=()
check_run() {
  local _name=$1 _out _status=0
  shift
  _out=$(mktemp)
  "$@" >"$_out" 2>/dev/null || _status=$?
  OUTPUT_BYTES[$_name]=$(wc -c <"$_out")
  if ((_status != 0)); then
    echo "FAILED: $_name: $(exit_text $_status)" >&2
    rm -f "$_out"
    return 1
  fi
  if ! grep -q '[^[:space:]]' "$_out"; then
    echo "FAILED: $_name exited with 0 but printed nothing (${OUTPUT_BYTES[$_name]} bytes, all blank)" >&2
    rm -f "$_out"
    return 1
  fi
  if ! no_empty_text "$_out"; then
    echo "FAILED: $_name: kestrane-text read no text from $(grep -c '^== BYTES 0$' "$_out") file(s):" \
      "$(grep -B1 -m1 '^== BYTES 0$' "$_out" | head -1)" >&2
    rm -f "$_out"
    return 1
  fi
  rm -f "$_out"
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
  # Names of its own, so that the timed functions see the caller's variables.
  local _rounds=${KESTRANE_ROUNDS:-5} _fs=() _probe=() _r _i _k _f _wall _cpu_s _status _times
  local -A _all=() _cpu=()
  local TIMEFORMAT='%3R %3U+%3S'
  for _f in "$@"; do
    if [[ $_f == \?* ]]; then _fs+=("${_f#\?}"); _probe+=(1); else _fs+=("$_f"); _probe+=(0); fi
  done
  for ((_i = 0; _i < ${#_fs[@]}; _i++)); do
    if ((_probe[_i])); then "${_fs[$_i]}" >/dev/null 2>&1 || true; continue; fi
    check_run "${_fs[$_i]}" "${_fs[$_i]}" || return 1
  done
  _times=$(mktemp)
  for ((_r = 0; _r < _rounds; _r++)); do
    for ((_i = 0; _i < ${#_fs[@]}; _i++)); do
      _k=$(((_i + _r) % ${#_fs[@]}))
      _f=${_fs[$_k]}
      _status=0
      { time "$_f" >/dev/null 2>&1; } 2>"$_times" || _status=$?
      if ((_status != 0 && !_probe[_k])); then
        echo "FAILED: $_f in round $((_r + 1)): $(exit_text $_status)" >&2
        rm -f "$_times"
        return 1
      fi
      read -r _wall _cpu_s <"$_times"
      _all[$_f]+="$_wall "
      _cpu[$_f]+="$_cpu_s "
    done
  done
  rm -f "$_times"
  for _f in "${_fs[@]}"; do
    ROUNDS_OF[$_f]=${_all[$_f]% }
    MEDIAN[$_f]=$(echo ${_all[$_f]} | tr ' ' '\n' | median)
    CPU_MEDIAN[$_f]=$(echo ${_cpu[$_f]} | tr ' ' '\n' | bc -l | median)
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
