#!/usr/bin/env bash
# Compares kestrane-text's output on every fixture between a base revision
# and the working tree, so a refactoring can show it changed no text and no
# message. Usage: scripts/compare_text_output.sh [BASE_REV]   (default: main)
# Prints the differing files and exits 1 when any output differs. Its builds
# and outputs live in build/compare, its own folder (bench/folders_common.sh):
# it stops when that folder holds anything without its stamp.
set -euo pipefail
cd "$(dirname "$0")/.."
base_rev=${1:-main}
jobs=${JOBS:-3}
work=build/compare
base_commit=$(git rev-parse --short "$base_rev^{commit}")
# One build per base commit: the archive's old timestamps would let ninja keep
# another base's binary in a shared folder.
base_src=$work/base-src-$base_commit
base_build=$work/base-$base_commit
. bench/folders_common.sh
own_folder "$work"

rm -rf "$base_src" && mkdir -p "$base_src"
git archive "$base_rev" | tar -x -C "$base_src"

build_tool() {  # source dir, build dir
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_GUI=OFF \
        -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=ON >/dev/null
  cmake --build "$2" -j"$jobs" --target kestrane-text >/dev/null
}
build_tool "$base_src" "$base_build"
build_tool . "$work/head"

# Every fixture and fuzz seed, the broken ones included: their messages count too.
mapfile -d '' files < <(find tests/fixtures fuzz/corpus -type f ! -name '*.py' ! -name '*.sh' -print0 | sort -z)
status=0
out=$work/out && rm -rf "$out" && mkdir -p "$out"
for locale in zh-CN en-US; do
  for f in "${files[@]}"; do
    for side in base head; do
      tool=$work/head/bench/kestrane-text
      [[ $side == base ]] && tool=$base_build/bench/kestrane-text
      { LC_ALL=C.UTF-8 TZ=UTC timeout 60 "$tool" --locale "$locale" "$f" 2>&1
        echo "rc=$?"; } > "$out/$side"
    done
    if ! cmp -s "$out/base" "$out/head"; then
      echo "DIFFERS ($locale): $f"
      diff "$out/base" "$out/head" | head -20 || true
      status=1
    fi
  done
done
echo "compared ${#files[@]} files in 2 locales against $base_rev: $([[ $status == 0 ]] && echo identical || echo differences)"
exit $status
