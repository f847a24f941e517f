# Shared by the bench scripts and scripts/compare_text_output.sh (sourced, by
# sh or bash): a script removes only what it made. A folder a script writes
# its output into is its own, and says so in the file .kestrane-stamp, whose
# first line names the script; a line "complete" (with what the output was
# made from) follows once the folder holds the whole output. A script empties
# only a folder bearing its own stamp. A folder that holds anything else (a
# file of the user's, another script's output, an output from before the
# stamps) is left alone: a message on stderr and exit 1.

# own_folder DIR: DIR is the calling script's own from here on. It is made
# and stamped when it is missing or empty and kept as it is when it bears
# the script's stamp; otherwise the script stops.
own_folder() {
  if [ -e "$1" ] && [ "$(sed -n 1p "$1/.kestrane-stamp" 2>/dev/null)" != "made by ${0##*/}" ] &&
    { [ ! -d "$1" ] || [ -n "$(find "$1/" -mindepth 1 -print -quit)" ]; }; then
    echo "${0##*/}: $1 holds what this script did not make (no stamp of its own there), so it is left" \
      "alone: name a new or empty folder, or empty this one yourself" >&2
    exit 1
  fi
  mkdir -p "$1"
  [ -f "$1/.kestrane-stamp" ] || echo "made by ${0##*/}" >"$1/.kestrane-stamp"
}

# own_output DIR FROM COMMAND...: DIR, the calling script's own folder
# (own_folder), holds what COMMAND writes into it, made from FROM (a size, a
# generator's version; may be empty). When DIR's stamp says so, COMMAND is
# not run; otherwise DIR is emptied and COMMAND runs, and the stamp says so
# once COMMAND has succeeded, so that an output cut short is made again.
own_output() {
  # Names of its own, so that COMMAND sees the caller's variables.
  local _own_dir=$1 _own_complete="complete${2:+ $2}"
  shift 2
  own_folder "$_own_dir"
  [ "$(sed -n 2p "$_own_dir/.kestrane-stamp")" != "$_own_complete" ] || return 0
  find "$_own_dir/" -mindepth 1 -delete
  echo "made by ${0##*/}" >"$_own_dir/.kestrane-stamp"
  "$@"
  echo "$_own_complete" >>"$_own_dir/.kestrane-stamp"
}
