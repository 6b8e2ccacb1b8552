#!/usr/bin/env bash
# Palette benchmark: ZendryPalette against pngquant (the tool people would otherwise pick) at 256 colours,
# on a 12-megapixel photograph-like image and a 4-megapixel screenshot-like image made here with fixed
# seeds. For each tool: best wall time of RUNS runs, peak memory, output size (and size after oxipng when
# it is installed), and mean error against the source (alpha-weighted mean channel difference).
# Not part of CI: bench/palette/run.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runs="${1:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/scripts/build" release >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
tool="$root/build/release/stage/libexec/zendry/ZendryPalette"
oxipng="${OXIPNG:-/opt/zendry-tools/bin/oxipng}"
command -v pngquant >/dev/null || { echo "run.sh: pngquant is missing (scripts/setup installs it)" >&2; exit 1; }

g++ -O2 -std=c++20 -o "$work/generate" "$root/bench/palette/generate.cpp" -lpng
g++ -O2 -std=c++20 -o "$work/meanerror" "$root/bench/palette/meanerror.cpp" -lpng
"$work/generate" photo 4000 3000 "$work/photo.png"
"$work/generate" screenshot 2560 1600 "$work/screenshot.png"

# run NAME OUTPUT COMMAND...: best wall seconds and largest peak resident kilobytes over the runs.
measure() {
  local out="$1"; shift
  local best="" peak=0
  for _ in $(seq "$runs"); do
    rm -f "$out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
      status=$?; [ "$status" -eq 3 ] && { echo "declined"; return; }; cat "$work/err" >&2; exit 1; }
    read -r seconds kilobytes <"$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then best="$seconds"; fi
    [ "$kilobytes" -gt "$peak" ] && peak="$kilobytes"
  done
  echo "$best $peak"
}

# row IMAGE NAME OUTPUT COMMAND...: one line of the table.
row() {
  local image="$1" name="$2" out="$3"; shift 3
  local seconds kilobytes size squeezed="-" error
  read -r seconds kilobytes < <(measure "$out" "$@")
  size=$(stat -c %s "$out")
  if [ -x "$oxipng" ]; then
    "$oxipng" -q -o 2 --out "$out.oxi.png" "$out"
    squeezed=$(stat -c %s "$out.oxi.png")
  fi
  error=$("$work/meanerror" "$work/$image.png" "$out")
  printf "%-11s %-15s %8s %9s %11s %11s %10s\n" "$image" "$name" "$seconds" "$((kilobytes / 1024))" "$size" "$squeezed" "$error"
}

printf "%-11s %-15s %8s %9s %11s %11s %10s\n" image tool "wall s" "peak MiB" "bytes" "oxipng" "mean err"
for image in photo screenshot; do
  source="$work/$image.png"
  out="$work/$image-zendry.png"
  row "$image" "ZendryPalette" "$out" "$tool" "$source" "$out" 256
  colours=$(awk '{print $2}' "$work/out")
  row "$image" "pngquant 256" "$work/$image-pq.png" pngquant 256 --force --output "$work/$image-pq.png" "$source"
  # When the palette search settles on fewer colours (it does for images dominated by a few flat
  # colours), pngquant at that count shows the error at equal palette size.
  if [ "$colours" -lt 256 ]; then
    row "$image" "pngquant $colours" "$work/$image-pq$colours.png" pngquant "$colours" --force --output "$work/$image-pq$colours.png" "$source"
  fi
done
