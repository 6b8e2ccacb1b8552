#!/usr/bin/env bash
# Queue benchmark: 50 JPEG photographs of 1 to 24 megapixels through the queue with N lanes, against the
# same staged worker started on the same files by `xargs -P N`, in the same run. Prints the wall times and
# their ratio, the lanes' occupancy while work remains, the application's own processor time, and the
# longest stall of the main thread seen by a 10 ms timer (in the first queue pass only: the timer's own
# processor time would count in the second's). Not part of CI; figures in bench/queue/README.md.
# Usage: bench/queue/run.sh [LANES] [COUNT]      (defaults: 3 lanes, 50 files)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
"$root/scripts/build" release >/dev/null
cmake --build "$root/build/release" --target zendry-bench-queue >/dev/null
work="${ZENDRY_BENCH_WORK:-$root/build/bench-queue}"
mkdir -p "$work"
"$root/build/release/bench/queue/zendry-bench-queue" "$work" "${1:-3}" "${2:-50}"
