#!/usr/bin/env python3
"""HEIC decode bound: wall time, peak memory of the worker's process group and the sentence, per file.

Runs the release worker (or the stage given with --stage, for example one built before a change) over each
HEIC given, the way the application starts it (a process group of its own), sampling the group's resident
memory every 5 ms.

Usage: bench/heic/run.py [--stage DIR] [--repeat N] [--target FORMAT] FILE.heic ...
Not run by CI.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "routes"))
from bench import group_rss  # noqa: E402


def run_once(worker, source, work, target=None):
    scratch = os.path.join(work, "scratch")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    request = os.path.join(scratch, "request.json")
    result = os.path.join(scratch, "result.json")
    body = {"version": 1, "parentPID": os.getpid(), "input": source, "scratch": scratch}
    if target:
        body["target"] = target
    with open(request, "w") as f:
        json.dump(body, f)
    peak = [0]
    start = time.monotonic()
    child = subprocess.Popen([worker, request, result], env={}, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, process_group=0)

    def sample():
        while child.poll() is None:
            peak[0] = max(peak[0], group_rss(child.pid))
            time.sleep(0.005)

    watcher = threading.Thread(target=sample)
    watcher.start()
    child.wait()
    wall = time.monotonic() - start
    watcher.join()
    try:
        with open(result) as f:
            outcome = json.load(f)
    except (OSError, ValueError):
        outcome = {"outcome": "none", "message": f"exit {child.returncode}, no result"}
    return wall, peak[0], outcome


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", default=os.path.join(ROOT, "build", "release", "stage"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--target", help="a conversion: jpeg, png, webp or avif")
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    worker = os.path.join(options.stage, "libexec", "zendry", "ZendryWorker")
    with tempfile.TemporaryDirectory() as work:
        for source in options.files:
            runs = [run_once(worker, os.path.abspath(source), work, options.target) for _ in range(options.repeat)]
            wall = statistics.median(r[0] for r in runs)
            peak = max(r[1] for r in runs)
            outcome = runs[-1][2]
            print(f"{os.path.basename(source):28} {wall:7.2f} s {peak / 1e6:8.0f} MB  "
                  f"{outcome.get('outcome')}: {outcome.get('message')}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
