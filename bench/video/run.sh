#!/usr/bin/env bash
# Video route benchmark: makes the sample sources with ffmpeg, then runs the worker, ffmpeg with libx264 at
# its defaults and ffmpeg with libx264 at the worker's plan side by side, and prints size, SSIM, PSNR, wall
# and CPU time and the worker group's peak memory. Needs the release build (scripts/build release).
# vfr.py beside it checks which frame each slot of the copy shows on a variable-rate phone-like clip.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exec python3 "$here/bench.py" "$@"
