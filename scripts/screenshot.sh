#!/usr/bin/env bash
# Starts the main window under Xvfb on a small folder of our own, searches it
# and saves a picture: scripts/screenshot.sh [OUT.png] [BUILD_DIR]
# A second picture, OUT-preview.png, shows the preview pane of a hit with its
# highlights, count table and counter. OUT-dark.png shows the main window in
# the dark colour scheme, OUT-dark-help.png the help window in it.
# OUT-options.png and OUT-options-cache.png show the options window's filter
# and cache tabs.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-screenshot.png}")"
build="${2:-build/release}"
if [ ! -x "$build/bench/kestrane-screenshot" ] || [ ! -x "$build/bench/kestrane-preview-shot" ] ||
   [ ! -x "$build/bench/kestrane-style-shot" ] || [ ! -x "$build/bench/kestrane-options-screenshot" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target kestrane-screenshot kestrane-preview-shot kestrane-style-shot \
    kestrane-options-screenshot
fi
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
printf '项目进度报告\r\n本周完成了检索模块，成功通过测试。\r\n' > "$folder/周报.txt"
printf 'Meeting notes: the search was a success.\n成功\n' > "$folder/notes.txt"
mkdir -p "$folder/归档"
printf '%.0s成功的经验 ' {1..200} > "$folder/归档/经验总结.txt"
printf 'nothing to see\n' > "$folder/other.txt"
: > "$folder/empty.txt"
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" "$build/bench/kestrane-screenshot" "$folder" "成功" "$out"
preview="${out%.png}-preview.png"
shown="$folder/preview"
mkdir -p "$shown"
for i in $(seq 1 40); do
  printf '第%d段：这次检索成功了，Success 与 success 都算；成功的经验值得记录。\r\n' "$i"
  printf 'Line %d: nothing here, then SUCCESS once more.\r\n' "$i"
done > "$shown/预览.txt"
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" "$build/bench/kestrane-preview-shot" "$shown" "成功,Success" "$preview"
dark="${out%.png}-dark.png"
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" "$build/bench/kestrane-style-shot" "$folder" "成功" \
  "$PWD/styles/深夜.style" "$dark"
options="${out%.png}-options.png"
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" "$build/bench/kestrane-options-screenshot" "$options" 0
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" "$build/bench/kestrane-options-screenshot" \
  "${options%.png}-cache.png" 1
echo "saved $out"
echo "saved $preview"
echo "saved $dark"
echo "saved ${dark%.png}-help.png"
echo "saved $options"
echo "saved ${options%.png}-cache.png"
