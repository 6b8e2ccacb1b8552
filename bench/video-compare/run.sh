#!/usr/bin/env bash
# Video comparison benchmark: an H.264 original and its smaller share copy at 1080p30 and at 2160p30.
# In one run, per size: 20 s of playback in step (frames dropped, CPU seconds) against ffmpeg decoding
# both streams alone for the same 20 s, and 50 exact steps to random frames against ffmpeg's own accurate
# seek to the same frame times (one process per file; the pair's step waits for both sides, so each step is
# set against the slower of its two ffmpeg runs). Not part of CI.
# Usage: bench/video-compare/run.sh [SECONDS] [STEPS]      (defaults: 20 s, 50 steps)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-20}"
steps="${2:-50}"
"$root/scripts/build" release >/dev/null
cmake --build "$root/build/release" --target zendry-bench-video-compare >/dev/null
bench="$root/build/release/bench/video-compare/zendry-bench-video-compare"
work="${ZENDRY_BENCH_WORK:-$root/build/bench-video-compare}"
mkdir -p "$work"
length=$((seconds + 2))

make_pair() {  # size name
  local size="$1" name="$2"
  [ -f "$work/$name-original.mp4" ] && [ -f "$work/$name-copy.mp4" ] && return
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=size=$size:rate=30:duration=$length" \
    -c:v libx264 -preset veryfast -crf 18 -g 60 -pix_fmt yuv420p "$work/$name-original.mp4"
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$work/$name-original.mp4" \
    -c:v libx264 -preset veryfast -crf 28 -g 60 -pix_fmt yuv420p "$work/$name-copy.mp4"
}

# "<wall> <cpu>" of one command.
timed() {
  local TIMEFORMAT='%R %U %S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }' <<<"$t"
}

for entry in 1920x1080:1080p 3840x2160:2160p; do
  size="${entry%%:*}"; name="${entry##*:}"
  make_pair "$size" "$name"
  a="$work/$name-original.mp4"; b="$work/$name-copy.mp4"
  out="$("$bench" "$a" "$b" "$seconds" "$steps" 7 2>/dev/null)"
  play="$(grep '^play' <<<"$out")"
  read -r alone_wall alone_cpu < <(timed ffmpeg -nostdin -threads 0 -i "$a" -i "$b" -map 0:v -map 1:v -t "$seconds" -f null -)
  cpu="$(sed -E 's/.*cpu=([0-9.]+).*/\1/' <<<"$play")"
  echo "$name: $play"
  awk -v c="$cpu" -v a="$alone_cpu" 'BEGIN { printf "  decode alone cpu=%.3f s, pair/alone = %.2f\n", a, c / a }'
  ours=0; theirs=0; worst=0
  while read -r _ frame took at; do
    t=$(awk -v f="$frame" 'BEGIN { printf "%.6f", (f + 0.5) / 30 }')
    read -r wa _ < <(timed ffmpeg -nostdin -ss "$t" -i "$a" -frames:v 1 -f null -)
    read -r wb _ < <(timed ffmpeg -nostdin -ss "$t" -i "$b" -frames:v 1 -f null -)
    slower=$(awk -v x="$wa" -v y="$wb" 'BEGIN { print (x > y ? x : y) }')
    ours=$(awk -v s="$ours" -v x="$took" 'BEGIN { print s + x }')
    theirs=$(awk -v s="$theirs" -v x="$slower" 'BEGIN { print s + x }')
  done < <(grep '^step' <<<"$out")
  awk -v o="$ours" -v t="$theirs" -v n="$steps" \
    'BEGIN { printf "  %d exact steps: pair %.1f ms each, ffmpeg %.1f ms each (slower file), ratio %.2f\n", n, 1000 * o / n, 1000 * t / n, o / t }'
done
