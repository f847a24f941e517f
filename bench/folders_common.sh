# Shared by the bench scripts and scripts/compare_text_output.sh (sourced, by
# sh or bash): a script removes only what it made. A folder a script writes
# its output into is its own, and says so in the file .kestrane-stamp, whose
# first line names the script; a line "wrote NAME" follows for each entry the
# script wrote at the top of the folder, and a line "complete" (with what the
# output was made from) once the folder holds the whole output. A script
# writes only into a folder bearing its own stamp, and removes there only
# what the stamp records it wrote. A folder that holds anything else (a file
# of the user's, another script's output, an output from before the stamps)
# is left as it is: a message on stderr naming what chose the folder, and
# exit 1.

# own_folder DIR [VARIABLE]: DIR is the calling script's own from here on. It
# is made and stamped when it is missing or empty and kept as it is when it
# bears the script's stamp; otherwise the script stops. VARIABLE (the
# setting that chose DIR) is named in the message.
own_folder() {
  if [ -e "$1" ] && [ "$(sed -n 1p "$1/.kestrane-stamp" 2>/dev/null)" != "made by ${0##*/}" ] &&
    { [ ! -d "$1" ] || [ -n "$(find "$1/" -mindepth 1 -print -quit)" ]; }; then
    echo "${0##*/}: $1 holds what this script did not make (no stamp of its own there), so it is left" \
      "alone: ${2:+set $2 to a new or empty folder, or }empty this one yourself" >&2
    exit 1
  fi
  mkdir -p "$1"
  [ -f "$1/.kestrane-stamp" ] || echo "made by ${0##*/}" >"$1/.kestrane-stamp"
}

# own_output DIR VARIABLE FROM COMMAND...: DIR, the calling script's own
# folder (own_folder, chosen by VARIABLE), holds what COMMAND (one command,
# whose exit code says whether it wrote the whole output) writes into it,
# made from FROM (a size, a generator's version; may be empty). When DIR's
# stamp says so, COMMAND is not run. Otherwise what the stamp records is
# removed and COMMAND runs, and the stamp records what it wrote and, once it
# has succeeded, that the output is complete, so that an output cut short is
# made again. An output is made again only in a folder holding nothing the
# stamp does not record: COMMAND could write over it.
own_output() {
  # Names of its own, so that COMMAND sees the caller's variables.
  local _own_dir=$1 _own_var=$2 _own_complete="complete${3:+ $3}" _own_others _own_status=0
  shift 3
  own_folder "$_own_dir" "$_own_var"
  ! grep -qxF "$_own_complete" "$_own_dir/.kestrane-stamp" || return 0
  _own_others=$(find "$_own_dir/" -mindepth 1 -maxdepth 1 ! -name .kestrane-stamp -printf '%f\n' |
    awk 'NR == FNR { if (sub(/^wrote /, "")) wrote[$0]; next } !($0 in wrote)' "$_own_dir/.kestrane-stamp" - |
    tr '\n' ' ')
  if [ -n "$_own_others" ]; then
    echo "${0##*/}: $_own_dir holds ${_own_others% }, which this script did not write; its output is to be" \
      "made again there, so the folder is left as it is: set $_own_var to a new or empty folder, or move" \
      "those out yourself" >&2
    exit 1
  fi
  sed -n 's/^wrote //p' "$_own_dir/.kestrane-stamp" | while IFS= read -r _own_name; do
    rm -rf -- "${_own_dir:?}/$_own_name"
  done
  echo "made by ${0##*/}" >"$_own_dir/.kestrane-stamp"
  "$@" || _own_status=$?
  # The folder held only the stamp: all else is COMMAND's, finished or not.
  find "$_own_dir/" -mindepth 1 -maxdepth 1 ! -name .kestrane-stamp -printf 'wrote %f\n' >>"$_own_dir/.kestrane-stamp"
  [ "$_own_status" = 0 ] || exit "$_own_status"
  echo "$_own_complete" >>"$_own_dir/.kestrane-stamp"
}
