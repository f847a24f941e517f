#!/bin/sh
# Generates a tree of N document files (default 1,000,000) outside the
# repository, then times the file-list cache build, the load of
# CacheFiles.lst and `find -type f | sort` over the same tree.
#   bench/file_cache_bench.sh [N] [path/to/file_cache_bench]
# The benchmark defaults to the Release build's (build/release, which
# bench/README.md has you make). KESTRANE_CACHE_TREE (default
# /tmp/kestrane-cache-tree-N) names the tree, the script's own folder
# (folders_common.sh): the script removes there only what its stamp records
# it wrote, when it holds no whole tree of N files, and stops when it holds
# anything else.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
N=${1:-1000000}
BIN=${2:-$root/build/release/bench/file_cache_bench}
if [ ! -x "$BIN" ]; then
  echo "file_cache_bench.sh: no benchmark at $BIN (build it: cmake --build build/release --target file_cache_bench)" >&2
  exit 1
fi
TREE=${KESTRANE_CACHE_TREE:-/tmp/kestrane-cache-tree-$N}
export KESTRANE_CACHE_TREE="$TREE"
. "$root/bench/folders_common.sh"

make_tree() {
  python3 - "$TREE" "$N" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
exts = [".doc", ".docx", ".pdf", ".txt", ".xlsx", ".pptx", ".html", ".rtf"]
per_dir = 500
made = 0
d = 0
while made < n:
    folder = os.path.join(root, "project_%03d" % (d // 20), "section_%02d" % (d % 20), "documents")
    os.makedirs(folder, exist_ok=True)
    for i in range(min(per_dir, n - made)):
        name = "%s_%06d_draft%s" % ("Report" if i % 2 else "report", made, exts[made % len(exts)])
        os.close(os.open(os.path.join(folder, name), os.O_CREAT | os.O_WRONLY, 0o644))
        made += 1
    d += 1
PY
}
own_output "$TREE" KESTRANE_CACHE_TREE "$N files" make_tree

sync
echo "tree: $TREE ($N files)"
# A benchmark that fails or prints no result line fails the script: its time
# alone would read as a fast run.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0
for filter in 'BuildFileList/fast:1' 'BuildFileList/fast:0' 'WalkOnly' 'SortOnly' 'LoadCacheFile' 'ExpandForRun'; do
  status=0
  /usr/bin/time -f "  $filter: max RSS %M KiB, wall %e s" "$BIN" --benchmark_filter="^$filter/" \
    --benchmark_format=console >"$out" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || ! grep -q "^$filter/" "$out" || grep -q "ERROR OCCURRED" "$out"; then
    echo "  $filter: FAILED (exit code $status, an error or no result line)"
    grep "ERROR OCCURRED" "$out" || true
    failed=1
    continue
  fi
  grep -E "^(BuildFileList|WalkOnly|SortOnly|LoadCacheFile|ExpandForRun)|max RSS" "$out"
done
/usr/bin/time -f "  find -type f | sort: wall %e s" sh -c "find '$TREE' -type f | sort > /dev/null"
/usr/bin/time -f "  find -type f | LC_ALL=C sort: wall %e s" sh -c "find '$TREE' -type f | LC_ALL=C sort > /dev/null"
exit $failed
