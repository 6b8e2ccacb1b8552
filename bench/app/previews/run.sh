#!/usr/bin/env bash
# Previews benchmark, one run: two 24 MP photographs, a screenshot PNG, a 4-page PDF, a 1080p video and a
# turned phone video compressed by the staged worker in the real window under an X server of its own;
# then 12 previews of the photographs and ROUNDS previews of every file, each used (1:1 loupe, a page
# turn, a second of playback) and closed, with the idle resident set read after each. Not part of CI.
# Usage: bench/app/previews/run.sh [ROUNDS]      (default 2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
work="${ZENDRY_BENCH_WORK:-$root/build/bench-previews}"
mkdir -p "$work"
if ! { "$root/scripts/build" release && cmake --build "$root/build/release" --target zendry-bench-previews -j "${ZENDRY_BUILD_JOBS:-6}"; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
xvfb-run -a -s "-screen 0 1440x960x24" "$root/build/release/bench/app/previews/zendry-bench-previews" "$work" "${1:-2}"
