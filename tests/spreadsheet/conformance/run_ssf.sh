#!/usr/bin/env bash
# Compares kestrane-numfmt (en-US) with the SSF number-format library.
# Needs node and npm on this machine only; CI uses the golden file instead.
#   run_ssf.sh BUILD_DIR
# Writes ../../fixtures/numfmt/golden.tsv (our outputs, replayed by the
# golden test) and BUILD_DIR/numfmt_ssf_report.tsv (every disagreement with
# its allow-list reason), and prints the agreement.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: run_ssf.sh BUILD_DIR}"
tool="$build/bench/kestrane-numfmt"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

python3 "$here/make_cases.py" >/dev/null
(cd "$tmp" && npm install --silent --no-audit --no-fund ssf@0.11.2 >/dev/null)
node "$here/ssf_run.js" "$tmp/node_modules/ssf" "$here/cases.tsv" "$tmp/ssf.tsv"
"$tool" --locale en-US < "$here/cases.tsv" > "$tmp/ours.tsv"

mkdir -p "$here/../../fixtures/numfmt"
paste "$here/cases.tsv" "$tmp/ours.tsv" > "$here/../../fixtures/numfmt/golden.tsv"
python3 "$here/compare.py" "$here/cases.tsv" "$tmp/ours.tsv" "$tmp/ssf.tsv" "$here/allow_list.tsv" "$build/numfmt_ssf_report.tsv"
