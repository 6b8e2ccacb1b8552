#!/usr/bin/env bash
# SSIM benchmark: a 24-megapixel photograph and its WebP copy, scored tiled on all cores and on the
# nine sample windows, against ffmpeg's ssim filter on the same pair in the same run.
# Not part of CI: bench/ssim/run.sh [PHOTOGRAPH]  (default: a photograph from Debian's lomiri-wallpapers-20.04)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tools="${ZENDRY_TOOLS_PREFIX:-/opt/zendry-tools}/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

photo="${1:-}"
if [ -z "$photo" ]; then
  (cd "$work" && apt-get download lomiri-wallpapers-20.04 >/dev/null)
  dpkg -x "$work"/lomiri-wallpapers-20.04_*.deb "$work/pkg"
  photo="$work/pkg/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg"
fi
width=6532
height=3674  # 24.0 megapixels
ffmpeg -v error -i "$photo" -vf "scale=$width:$height:flags=lanczos" -pix_fmt rgb24 "$work/photo.png"
"$tools/cwebp" -quiet -q 75 "$work/photo.png" -o "$work/copy.webp"
"$tools/dwebp" -quiet "$work/copy.webp" -o "$work/copy.png"
ffmpeg -v error -i "$work/photo.png" -f rawvideo -pix_fmt rgba "$work/photo.rgba"
ffmpeg -v error -i "$work/copy.png" -f rawvideo -pix_fmt rgba "$work/copy.rgba"
# ffmpeg reads the same pair as raw planar RGB, so that it spends no time decoding or converting.
ffmpeg -v error -i "$work/photo.png" -f rawvideo -pix_fmt gbrp "$work/photo.gbrp"
ffmpeg -v error -i "$work/copy.png" -f rawvideo -pix_fmt gbrp "$work/copy.gbrp"
raw=(-f rawvideo -pix_fmt gbrp -s "${width}x${height}")

g++ -O2 -std=c++20 -pthread -I"$root" -o "$work/score" "$root/bench/ssim/score.cpp" \
  "$root/core/imaging/SSIM.cpp" "$root/platform/dispatch/ParallelLoop.cpp" -fvect-cost-model=dynamic -ffp-contract=off
echo "pair: ${width}x${height} photograph, cwebp -q 75 copy ($(stat -c %s "$work/copy.webp") bytes); $(nproc) cores"
/usr/bin/time -f "peak memory of the scoring process %M KB" "$work/score" "$work/photo.rgba" "$work/copy.rgba" "$width" "$height"

best=""
for run in 1 2 3; do
  start=$(date +%s.%N)
  ffmpeg -v error -nostats "${raw[@]}" -i "$work/photo.gbrp" "${raw[@]}" -i "$work/copy.gbrp" -lavfi ssim -f null - 2>"$work/ffmpeg.log"
  seconds=$(echo "$(date +%s.%N) - $start" | bc)
  if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc)" = 1 ]; then best=$seconds; fi
done
ffmpeg "${raw[@]}" -i "$work/photo.gbrp" "${raw[@]}" -i "$work/copy.gbrp" -lavfi ssim -f null - 2>&1 | grep -o 'SSIM R:.*' || true
printf "ffmpeg ssim      %.3f s (best of 3, raw planar RGB input, whole process)\n" "$best"
