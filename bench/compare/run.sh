#!/usr/bin/env bash
# Comparison benchmarks, one run each. bench_compare: a three-viewport crop of a 48 MP JPEG against
# djpeg -crop, a PDF page at 2400 pixels against pdftoppm -scale-to 2400, and 10 s of scripted 1:1
# panning over the 48 MP picture with a 16 ms probe of the event loop. bench_preview: the preview
# sheet through the real window and queue, Preview on a 48 MP JPEG job against gdk-pixbuf-thumbnailer
# and 20 quick page turns of a 40-page PDF, with the same probe. Not part of CI: bench/compare/run.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! { "$root/scripts/build" release &&
       cmake --build "$root/build/release" --target bench_compare bench_preview -j "${ZENDRY_BUILD_JOBS:-6}"; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
mkdir "$work/compare" "$work/preview"
"$root/build/release/bench/compare/bench_compare" "$work/compare"
"$root/build/release/bench/compare/bench_preview" "$work/preview"
