#!/usr/bin/env bash
# Comparison benchmark, one run: a three-viewport crop of a 48 MP JPEG against djpeg -crop, a PDF
# page at 2400 pixels against pdftoppm -scale-to 2400, and 10 s of scripted 1:1 panning over the
# 48 MP picture with a 16 ms probe of the event loop. Not part of CI: bench/compare/run.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! { "$root/scripts/build" release && cmake --build "$root/build/release" --target bench_compare -j "${ZENDRY_BUILD_JOBS:-6}"; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$root/build/release/bench/compare/bench_compare" "$work"
