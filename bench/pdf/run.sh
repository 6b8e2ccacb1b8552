#!/usr/bin/env bash
# PDF route benchmark: builds a cache of real PDFs outside the repository (LaTeX manuals unpacked, not
# installed, from Debian's texlive-latex-base-doc; photo PDFs made with img2pdf from bench/routes' images;
# scanned-like pages drawn from the manuals), then runs the worker, qpdf alone and Ghostscript alone side by
# side and prints bytes saved, wall time, peak memory and, for lossy outputs, the mean SSIMULACRA2 of the
# pages drawn at 100 dpi against the original's. Needs the release build (scripts/build release) and the
# benchmark's packages (scripts/packages/bench.txt).
#
# Usage: bench/pdf/run.sh [--cache DIR] [--only NAME] [--kind text|photo|scan] [--pages N]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exec python3 "$here/bench.py" "$@"
