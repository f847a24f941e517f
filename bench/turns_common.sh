# Shared by the process-against-process comparisons (sourced): every program
# runs once a round, in turns, each round starting one further, and the figure
# is the median of the rounds, so a quiet or busy moment favours none of them.
# KESTRANE_ROUNDS (default 5) sets the rounds.

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

load_average() { cut -d' ' -f1 /proc/loadavg; }

# in_turns FUNCTION... runs the functions (each one program run) in turns and
# sets MEDIAN[FUNCTION] to the median wall time in seconds, ROUNDS_OF[FUNCTION]
# to every round's time.
declare -A MEDIAN=() ROUNDS_OF=()
in_turns() {
  local rounds=${KESTRANE_ROUNDS:-5} fs=("$@") r i f s e
  local -A all=()
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < ${#fs[@]}; i++)); do
      f=${fs[$(((i + r) % ${#fs[@]}))]}
      s=$(date +%s.%N)
      "$f" >/dev/null 2>&1 || true
      e=$(date +%s.%N)
      all[$f]+="$(printf '%.3f' "$(echo "$e - $s" | bc -l)") "
    done
  done
  for f in "${fs[@]}"; do
    ROUNDS_OF[$f]=${all[$f]% }
    MEDIAN[$f]=$(echo ${all[$f]} | tr ' ' '\n' | median)
  done
}
