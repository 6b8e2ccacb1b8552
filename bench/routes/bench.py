#!/usr/bin/env python3
"""Same-format benchmark: the worker against the single encoders, as a user would run them.

Makes a reproducible folder of images (photographs, screenshots, illustrations, with and without alpha)
in PNG, JPEG, WebP, AVIF and HEIC, runs the release worker over each one and, in the same run, the
single tools (oxipng -o 4 --strip safe, cjpegli -d 1.4, cwebp -q 80, avifenc -q 68; HEIC against
heif-enc -q 80 for reference). Prints per format the bytes saved by each, the SSIMULACRA2 of both
against the original, the worker's wall time against its own encoders' time and against the single
tool's time, and the peak memory of the worker's process group on a 40-megapixel image.

Usage: bench/routes/bench.py [--work DIR] [--no-large] [--no-build]
Needs: scripts/build release (this script runs it), the tools installed by scripts/setup.
Not run by CI.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STAGE = os.path.join(ROOT, "build", "release", "stage", "libexec", "zendry")
TOOLS = "/opt/zendry-tools/bin"
WRAPPED = ["cjpegli", "djpeg", "jpegtran", "oxipng", "cwebp", "dwebp", "avifenc", "avifdec", "heif-dec",
           "ZendryPalette"]

# name, kind, width, height, seed, alpha, format
IMAGES = [
    ("photo-a", "photo", 1600, 1067, 1, False, "png"),
    ("photo-b", "photo", 1200, 1600, 2, True, "png"),
    ("screen-a", "screenshot", 1440, 900, 3, False, "png"),
    ("screen-b", "screenshot", 1280, 800, 4, True, "png"),
    ("screen-c", "screenshot", 1920, 1080, 5, False, "png"),
    ("drawing-a", "illustration", 1200, 900, 6, False, "png"),
    ("drawing-b", "illustration", 1000, 1000, 7, True, "png"),
    ("photo-c", "photo", 2000, 1333, 8, False, "jpeg"),
    ("photo-d", "photo", 1333, 2000, 9, False, "jpeg"),
    ("photo-e", "photo", 1600, 1200, 10, False, "jpeg"),
    ("screen-d", "screenshot", 1440, 900, 11, False, "jpeg"),
    ("drawing-c", "illustration", 1200, 800, 12, False, "jpeg"),
    ("photo-f", "photo", 1600, 1067, 13, False, "webp"),
    ("photo-g", "photo", 1067, 1600, 14, True, "webp"),
    ("screen-e", "screenshot", 1280, 800, 15, True, "webp"),
    ("drawing-d", "illustration", 1200, 900, 16, False, "webp"),
    ("photo-h", "photo", 1600, 1067, 17, False, "avif"),
    ("photo-i", "photo", 1200, 1200, 18, True, "avif"),
    ("drawing-e", "illustration", 1200, 900, 19, False, "avif"),
    ("photo-j", "photo", 1600, 1200, 20, False, "heic"),
    ("photo-k", "photo", 1200, 1600, 21, False, "heic"),
    ("screen-f", "screenshot", 1440, 900, 22, False, "heic"),
]
LARGE = [("large-jpeg", "photo", 7300, 5475, 30, False, "jpeg"), ("large-png", "photo", 7300, 5475, 31, False, "png")]
EXTENSION = {"png": "png", "jpeg": "jpg", "webp": "webp", "avif": "avif", "heic": "heic"}


def run(arguments, **kw):
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def timed(arguments):
    start = time.monotonic()
    run(arguments)
    return time.monotonic() - start


def tool(name):
    return os.path.join(TOOLS, name)


def make_sources(work, images):
    generator = os.path.join(work, "generate")
    run(["g++", "-O2", "-std=c++20", os.path.join(ROOT, "bench", "routes", "generate.cpp"), "-lpng", "-o", generator])
    os.makedirs(os.path.join(work, "sources"), exist_ok=True)
    sources = []
    for name, kind, width, height, seed, alpha, fmt in images:
        png = os.path.join(work, "sources", name + ".generated.png")
        run([generator, kind, str(width), str(height), str(seed), png] + (["alpha"] if alpha else []))
        out = os.path.join(work, "sources", name + "." + EXTENSION[fmt])
        if fmt == "png":
            shutil.copyfile(png, out)  # libpng's defaults, as many programs save
        elif fmt == "jpeg":
            run([tool("cjpeg"), "-revert", "-quality", "92", "-outfile", out, png])  # a camera-like JPEG
        elif fmt == "webp":
            run([tool("cwebp"), "-quiet", "-q", "90", png, "-o", out])
        elif fmt == "avif":
            run([tool("avifenc"), "-q", "85", "-s", "6", png, out])
        elif fmt == "heic":
            run([tool("heif-enc"), "-q", "90", "-o", out, png])
        sources.append((name, fmt, alpha, out, width * height))
    return sources


def wrapped_stage(work):
    """A copy of the release worker whose tools time themselves into one log."""
    stage = os.path.join(work, "stage")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    shutil.copy2(os.path.join(STAGE, "ZendryWorker"), stage)
    log = os.path.join(work, "tool-times.log")
    for name in WRAPPED:
        real = os.path.realpath(os.path.join(STAGE, name))
        script = os.path.join(stage, name)
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    "s=$(/bin/date +%s%N)\n"
                    f"'{real}' \"$@\"\n"
                    "r=$?\n"
                    "e=$(/bin/date +%s%N)\n"
                    f"echo \"{name} $((e - s))\" >> '{log}'\n"
                    "exit $r\n")
        os.chmod(script, 0o755)
    return stage, log


def group_rss(pgid):
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[2]) != pgid:
                continue
            with open(f"/proc/{entry}/statm") as f:
                total += int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        except (OSError, IndexError, ValueError):
            pass
    return total


def run_worker(stage, log, source, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    request = os.path.join(scratch, "request.json")
    result = os.path.join(scratch, "result.json")
    with open(request, "w") as f:
        json.dump({"version": 1, "parentPID": os.getpid(), "input": source, "scratch": scratch}, f)
    if os.path.exists(log):
        os.remove(log)
    peak = [0]
    start = time.monotonic()
    # Its own process group, as the application starts it: the worker then watches its parent and memory.
    child = subprocess.Popen([os.path.join(stage, "ZendryWorker"), request, result], env={},
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, process_group=0)

    def sample():
        while child.poll() is None:
            peak[0] = max(peak[0], group_rss(child.pid))
            time.sleep(0.05)

    watcher = threading.Thread(target=sample)
    watcher.start()
    child.wait()
    wall = time.monotonic() - start
    watcher.join()
    with open(result) as f:
        outcome = json.load(f)
    tools = 0.0
    if os.path.exists(log):
        with open(log) as f:
            tools = sum(int(line.split()[1]) for line in f if line.strip()) / 1e9
    return outcome, wall, tools, peak[0]


def single_tool(fmt, source, folder):
    """The one encoder a user would run, timed; HEIC and AVIF sources are decoded first, as they must be."""
    out = os.path.join(folder, "single." + EXTENSION[fmt])
    if fmt == "png":
        shutil.copyfile(source, out)
        return out, timed([tool("oxipng"), "-o", "4", "--strip", "safe", out])
    if fmt == "jpeg":
        return out, timed([tool("cjpegli"), source, out, "-d", "1.4"])
    if fmt == "webp":
        return out, timed([tool("cwebp"), "-quiet", "-q", "80", source, "-o", out])
    png = os.path.join(folder, "single-input.png")
    if fmt == "avif":
        seconds = timed([tool("avifdec"), source, png])
        return out, seconds + timed([tool("avifenc"), "-q", "68", png, out])
    seconds = timed([tool("heif-dec"), source, png])
    return out, seconds + timed([tool("heif-enc"), "-q", "80", "-o", out, png])


def as_png(fmt, file, out):
    if fmt == "png":
        return file
    if fmt == "jpeg":
        run([tool("djpeg"), "-outfile", out + ".ppm", file])
        return out + ".ppm"
    if fmt == "webp":
        run([tool("dwebp"), file, "-o", out])
    elif fmt == "avif":
        run([tool("avifdec"), file, out])
    else:
        run([tool("heif-dec"), file, out])
    return out


def ssimulacra2(reference, distorted):
    text = subprocess.run([tool("ssimulacra2"), reference, distorted], check=True, capture_output=True, text=True)
    return float(text.stdout.strip().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "zendry-bench-routes"))
    parser.add_argument("--no-large", action="store_true", help="skip the 40-megapixel memory runs")
    parser.add_argument("--no-build", action="store_true", help="use build/release as it is")
    options = parser.parse_args()
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)

    if not options.no_build:
        subprocess.run([os.path.join(ROOT, "scripts", "build"), "release"], check=True, stdout=subprocess.DEVNULL)
    images = IMAGES + ([] if options.no_large else LARGE)
    sources = make_sources(work, images)
    stage, log = wrapped_stage(work)

    rows = []
    for name, fmt, alpha, source, pixels in sources:
        folder = os.path.join(work, "runs", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        outcome, wall, encoders, peak = run_worker(stage, log, source, os.path.join(folder, "scratch"))
        original = os.path.getsize(source)
        if outcome["outcome"] == "ready":
            copy = os.path.join(folder, "scratch", outcome["artifact"])
        else:
            copy = source
        single, single_seconds = single_tool(fmt, source, folder)
        reference = as_png(fmt, source, os.path.join(folder, "reference.png"))
        worker_score = ssimulacra2(reference, as_png(fmt, copy, os.path.join(folder, "worker.png")))
        single_score = ssimulacra2(reference, as_png(fmt, single, os.path.join(folder, "single.png")))
        rows.append(dict(name=name, fmt=fmt, alpha=alpha, pixels=pixels, outcome=outcome["outcome"],
                         route=outcome.get("pngRoute", ""), original=original, worker=os.path.getsize(copy),
                         single=os.path.getsize(single), worker_score=worker_score, single_score=single_score,
                         wall=wall, encoders=encoders, single_seconds=single_seconds, peak=peak))
        r = rows[-1]
        print(f"{name:11} {fmt:5} {r['outcome']:9} {r['route']:10} orig {original:>9} worker {r['worker']:>9} "
              f"single {r['single']:>9}  ssim2 {worker_score:6.2f} / {single_score:6.2f}  "
              f"wall {wall:6.2f}s encoders {encoders:6.2f}s single {single_seconds:6.2f}s  "
              f"peak {peak / 1e6:7.1f} MB", flush=True)

    print()
    print("per format (the 40-megapixel images are left out of the sums):")
    print(f"{'format':6} {'n':>2} {'saved worker':>13} {'saved single':>13} {'ssim2 worker':>13} {'ssim2 single':>13} "
          f"{'worker wall':>12} {'its encoders':>13} {'overhead':>9} {'single tool':>12}")
    for fmt in ["png", "jpeg", "webp", "avif", "heic"]:
        group = [r for r in rows if r["fmt"] == fmt and r["pixels"] < 20_000_000]
        if not group:
            continue
        original = sum(r["original"] for r in group)
        saved_worker = 1 - sum(r["worker"] for r in group) / original
        saved_single = 1 - sum(r["single"] for r in group) / original
        wall = sum(r["wall"] for r in group)
        encoders = sum(r["encoders"] for r in group)
        # The HEIC encoder runs inside the worker (libheif), so there is no outside encoder time to set against.
        overhead = f"{(wall - encoders) / encoders:>8.1%}" if encoders > 0 else f"{'in-proc':>8}"
        print(f"{fmt:6} {len(group):>2} {saved_worker:>12.1%} {saved_single:>12.1%} "
              f"{statistics.mean(r['worker_score'] for r in group):>13.2f} "
              f"{statistics.mean(r['single_score'] for r in group):>13.2f} "
              f"{wall:>11.2f}s {encoders:>12.2f}s {overhead} "
              f"{sum(r['single_seconds'] for r in group):>11.2f}s")
    for r in rows:
        if r["pixels"] >= 20_000_000:
            print(f"peak memory of the worker group, {r['name']} ({r['pixels'] / 1e6:.1f} MP {r['fmt']}): "
                  f"{r['peak'] / 1e9:.2f} GB, wall {r['wall']:.1f}s, outcome {r['outcome']}")


if __name__ == "__main__":
    sys.exit(main())
