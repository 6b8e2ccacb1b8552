#!/usr/bin/env bash
# Rows benchmark, one run: 50 photographs of 12 to 24 megapixels added to the offscreen window, the queue
# compressing them with the staged worker while the rows' thumbnails load, a 16 ms probe recording the
# event loop's gaps; gdk-pixbuf-thumbnailer -s 64 over the same files with the same parallelism as the
# reference for the thumbnails; then scrolling the 50 rows. Not part of CI.
# Usage: bench/app/rows/run.sh [COUNT]      (default 50)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
work="${ZENDRY_BENCH_WORK:-$root/build/bench-rows}"
mkdir -p "$work"
if ! { "$root/scripts/build" release && cmake --build "$root/build/release" --target zendry-bench-rows -j "${ZENDRY_BUILD_JOBS:-6}"; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$root/build/release/bench/app/rows/zendry-bench-rows" "$work" "${1:-50}"
