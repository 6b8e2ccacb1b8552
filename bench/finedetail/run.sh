#!/usr/bin/env bash
# Fine-detail benchmark: one page measured in strips as the PDF proof does, best of five runs, with the
# peak memory of the whole process (two strip rasters of at most 5,000,000 pixels each dominate it).
# Not part of CI: bench/finedetail/run.sh [WIDTH HEIGHT]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -I"$root" -o "$work/strips" "$root/bench/finedetail/strips.cpp" "$root/core/imaging/FineDetail.cpp"
/usr/bin/time -f "peak memory %M KB" "$work/strips" "$@"
