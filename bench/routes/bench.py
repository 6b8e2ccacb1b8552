#!/usr/bin/env python3
"""Same-format benchmark: the worker against the single encoders, as a user would run them.

Makes a reproducible folder of images (photographs, screenshots, illustrations, with and without alpha)
in PNG, JPEG, WebP, AVIF and HEIC, runs the release worker over each one and, in the same run, the
single tools (oxipng -o 4 --strip safe, cjpegli -d 1.4, cwebp -q 80, avifenc -q 68; HEIC against
heif-enc -q 80 for reference). Prints per format the bytes saved by each, the SSIMULACRA2 of both
against the original, the worker's wall time against its own encoders' time and against the single
tool's time, and the peak memory of the worker's process group on a 40-megapixel image.

With --images DIR it runs over the images in that folder instead (bench/routes/real-images.sh makes one of
real photographs, illustrations and screenshots); --generated adds the generated set to it. Every tool the
worker starts is a small C wrapper (timetool.c) that logs its own run time, so the worker's time beyond its
encoders is measured in the same run; each worker run is repeated (--repeat, median taken).
--compare-with WORKER runs another worker binary (for example one built before a change) on the same files
in the same run and reports whether the copies are byte-identical (the copy, result.json and every other file
left in the scratch folder) and how the wall times compare.

Usage: bench/routes/bench.py [--work DIR] [--images DIR [--generated]] [--repeat N] [--compare-with WORKER]
                             [--no-large] [--no-build] [--no-single]
Needs: scripts/build release (this script runs it), the tools installed by scripts/setup.
Not run by CI.
"""
import hashlib
import struct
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
    ("tiny-a", "photo", 161, 1, 23, False, "jpeg"),
    ("tiny-b", "screenshot", 64, 64, 24, True, "png"),
]
LARGE = [("large-jpeg", "photo", 7300, 5475, 30, False, "jpeg"), ("large-png", "photo", 7300, 5475, 31, False, "png")]
EXTENSION = {"png": "png", "jpeg": "jpg", "webp": "webp", "avif": "avif", "heic": "heic"}
FORMAT_OF = {".png": "png", ".jpg": "jpeg", ".jpeg": "jpeg", ".webp": "webp", ".avif": "avif", ".heic": "heic"}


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


def build_wrappers(work):
    """One timing wrapper per tool, compiled from timetool.c, all logging into one file."""
    folder = os.path.join(work, "wrappers")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    log = os.path.join(work, "tool-times.log")
    for name in WRAPPED:
        real = os.path.realpath(os.path.join(STAGE, name))
        run(["gcc", "-O2", "-static", f'-DTOOL_NAME="{name}"', f'-DTOOL_PATH="{real}"', f'-DTOOL_LOG="{log}"',
             os.path.join(ROOT, "bench", "routes", "timetool.c"), "-o", os.path.join(folder, name)])
    return folder, log


def wrapped_stage(work, worker, wrappers, label):
    """A folder holding a copy of a worker and the timing wrappers beside it, where it looks for its tools."""
    stage = os.path.join(work, "stage-" + label)
    shutil.rmtree(stage, ignore_errors=True)
    shutil.copytree(wrappers, stage)
    shutil.copy2(worker, os.path.join(stage, "ZendryWorker"))
    # The route modules it loads from its own folder, where the worker has them.
    for module in ("ZendryPDFRoute.so", "ZendryVideoRoute.so"):
        beside = os.path.join(os.path.dirname(os.path.abspath(worker)), module)
        if os.path.exists(beside):
            shutil.copy2(beside, os.path.join(stage, module))
    return stage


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


def median_run(stage, log, source, scratch, repeat):
    """The worker run repeated; the median wall time, its encoders' time in that same run, the highest peak."""
    runs = [run_worker(stage, log, source, scratch) for _ in range(repeat)]
    runs.sort(key=lambda r: r[1])
    outcome, wall, tools, _ = runs[len(runs) // 2]
    return outcome, wall, tools, max(r[3] for r in runs)


def artifact_digest(outcome, scratch, source):
    copy = os.path.join(scratch, outcome["artifact"]) if outcome.get("outcome") == "ready" else source
    with open(copy, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest(), copy


def outputs_digest(scratch):
    """Every file the run left in its scratch folder (the result record, the copy, the previews, any log), by
    name, with its permission bits and the digest of its bytes; the request is ours."""
    digests = {}
    for entry in sorted(os.listdir(scratch)):
        path = os.path.join(scratch, entry)
        if entry == "request.json":
            continue
        if not os.path.isfile(path):
            digests[entry] = "not a file"
            continue
        with open(path, "rb") as f:
            digests[entry] = (oct(os.stat(path).st_mode & 0o777), hashlib.sha256(f.read()).hexdigest())
    return digests


def image_size(path):
    """Width × height from the file's own header (PNG, JPEG, WebP, AVIF/HEIC 'ispe'); 0 when unknown."""
    with open(path, "rb") as f:
        b = f.read(1 << 20)
    try:
        if b[:8] == b"\x89PNG\r\n\x1a\n":
            w, h = struct.unpack(">II", b[16:24])
            return w * h
        if b[:2] == b"\xff\xd8":
            i = 2
            while i + 9 < len(b):
                marker, length = b[i + 1], struct.unpack(">H", b[i + 2:i + 4])[0]
                if marker in (0xC0, 0xC1, 0xC2):
                    h, w = struct.unpack(">HH", b[i + 5:i + 9])
                    return w * h
                i += 2 + length
        if b[:4] == b"RIFF":
            chunk = b[12:16]
            if chunk == b"VP8X":
                return (1 + int.from_bytes(b[24:27], "little")) * (1 + int.from_bytes(b[27:30], "little"))
            if chunk == b"VP8 ":
                return (struct.unpack("<H", b[26:28])[0] & 0x3FFF) * (struct.unpack("<H", b[28:30])[0] & 0x3FFF)
            if chunk == b"VP8L":
                v = int.from_bytes(b[21:25], "little")
                return ((v & 0x3FFF) + 1) * (((v >> 14) & 0x3FFF) + 1)
        at = b.find(b"ispe")
        if at > 0:
            w, h = struct.unpack(">II", b[at + 8:at + 16])
            return w * h
    except struct.error:
        pass
    return 0


def folder_sources(folder):
    sources = []
    for entry in sorted(os.listdir(folder)):
        fmt = FORMAT_OF.get(os.path.splitext(entry)[1].lower())
        if fmt:
            path = os.path.join(folder, entry)
            sources.append((os.path.splitext(entry)[0] + "." + fmt, fmt, None, path, image_size(path)))
    return sources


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
    parser.add_argument("--images", help="a folder of images to run over instead of the generated set")
    parser.add_argument("--generated", action="store_true", help="with --images: the generated set as well")
    parser.add_argument("--repeat", type=int, default=3, help="worker runs per image; the median is shown")
    parser.add_argument("--compare-with", help="another worker binary to run on the same files")
    parser.add_argument("--no-large", action="store_true", help="skip the 40-megapixel memory runs")
    parser.add_argument("--no-build", action="store_true", help="use build/release as it is")
    parser.add_argument("--no-single", action="store_true", help="skip the single tools and the SSIMULACRA2 scores")
    options = parser.parse_args()
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)

    if not options.no_build:
        subprocess.run([os.path.join(ROOT, "scripts", "build"), "release"], check=True, stdout=subprocess.DEVNULL)
    sources = []
    if options.images:
        sources += folder_sources(os.path.abspath(options.images))
    if not options.images or options.generated:
        sources += [(n + ".generated", f, a, p, px) for n, f, a, p, px in
                    make_sources(work, IMAGES + ([] if options.no_large else LARGE))]
    wrappers, log = build_wrappers(work)
    stage = wrapped_stage(work, os.path.join(STAGE, "ZendryWorker"), wrappers, "current")
    other = wrapped_stage(work, options.compare_with, wrappers, "other") if options.compare_with else None

    rows = []
    for name, fmt, alpha, source, pixels in sources:
        folder = os.path.join(work, "runs", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        scratch = os.path.join(folder, "scratch")
        outcome, wall, encoders, peak = median_run(stage, log, source, scratch, options.repeat)
        original = os.path.getsize(source)
        digest, copy = artifact_digest(outcome, scratch, source)
        r = dict(name=name, fmt=fmt, pixels=pixels, outcome=outcome["outcome"], route=outcome.get("pngRoute", ""),
                 original=original, worker=os.path.getsize(copy), wall=wall, encoders=encoders, peak=peak)
        if other:
            other_scratch = os.path.join(folder, "other-scratch")
            o_outcome, o_wall, o_encoders, _ = median_run(other, log, source, other_scratch, options.repeat)
            o_digest, _ = artifact_digest(o_outcome, other_scratch, source)
            # Byte-identical means the same copy, the same result.json and the same files left beside them.
            r.update(other_wall=o_wall, other_encoders=o_encoders, other_outcome=o_outcome["outcome"],
                     identical=o_digest == digest and o_outcome["outcome"] == outcome["outcome"]
                     and outputs_digest(other_scratch) == outputs_digest(scratch))
        if not options.no_single:
            single, single_seconds = single_tool(fmt, source, folder)
            reference = as_png(fmt, source, os.path.join(folder, "reference.png"))
            r.update(single=os.path.getsize(single), single_seconds=single_seconds,
                     worker_score=ssimulacra2(reference, as_png(fmt, copy, os.path.join(folder, "worker.png"))),
                     single_score=ssimulacra2(reference, as_png(fmt, single, os.path.join(folder, "single.png"))))
        rows.append(r)
        text = (f"{name:34.34} {fmt:5} {pixels / 1e6:6.2f}MP {r['outcome']:9} {r['route']:10} orig {original:>9} "
                f"worker {r['worker']:>9}  wall {wall:6.3f}s encoders {encoders:6.3f}s "
                f"({f'{wall / encoders:5.2f}x' if encoders > 0 else 'in-proc'}) "
                f"peak {peak / 1e6:7.1f} MB")
        if not options.no_single:
            text += f"  single {r['single']:>9} {r['single_seconds']:6.2f}s ssim2 {r['worker_score']:6.2f} / {r['single_score']:6.2f}"
        if other:
            text += (f"  | other wall {r['other_wall']:6.3f}s encoders {r['other_encoders']:6.3f}s "
                     f"{'identical' if r['identical'] else 'DIFFERENT'}")
        print(text, flush=True)

    print()
    print("per format (images of 20 megapixels or more are left out of the sums):")
    header = f"{'format':6} {'n':>3} {'saved':>7} {'wall':>9} {'encoders':>9} {'wall/enc':>9}"
    if other:
        header += f" {'other wall':>11} {'other enc':>10} {'other w/e':>10} {'identical':>10}"
    if not options.no_single:
        header += f" {'single saved':>13} {'ssim2 worker':>13} {'ssim2 single':>13} {'single time':>12}"
    print(header)
    for fmt in ["png", "jpeg", "webp", "avif", "heic"]:
        group = [r for r in rows if r["fmt"] == fmt and r["pixels"] < 20_000_000]
        if not group:
            continue
        original = sum(r["original"] for r in group)
        wall = sum(r["wall"] for r in group)
        encoders = sum(r["encoders"] for r in group)
        # The HEIC encoder runs inside the worker (libheif), so there is no outside encoder time to set against.
        ratio = f"{wall / encoders:>8.2f}x" if encoders > 0 else f"{'in-proc':>9}"
        line = (f"{fmt:6} {len(group):>3} {1 - sum(r['worker'] for r in group) / original:>6.1%} "
                f"{wall:>8.2f}s {encoders:>8.2f}s {ratio}")
        if other:
            o_wall = sum(r["other_wall"] for r in group)
            o_enc = sum(r["other_encoders"] for r in group)
            o_ratio = f"{o_wall / o_enc:>9.2f}x" if o_enc > 0 else f"{'in-proc':>10}"
            line += (f" {o_wall:>10.2f}s {o_enc:>9.2f}s {o_ratio} "
                     f"{sum(1 for r in group if r['identical']):>4}/{len(group):<5}")
        if not options.no_single:
            line += (f" {1 - sum(r['single'] for r in group) / original:>12.1%} "
                     f"{statistics.mean(r['worker_score'] for r in group):>13.2f} "
                     f"{statistics.mean(r['single_score'] for r in group):>13.2f} "
                     f"{sum(r['single_seconds'] for r in group):>11.2f}s")
        print(line)
    for r in rows:
        if r["pixels"] < 10_000:
            print(f"tiny image {r['name']} ({r['pixels']} pixels): wall {r['wall'] * 1000:.0f} ms"
                  + (f", other {r['other_wall'] * 1000:.0f} ms" if other else ""))
    for r in rows:
        if r["pixels"] >= 20_000_000:
            print(f"peak memory of the worker group, {r['name']} ({r['pixels'] / 1e6:.1f} MP {r['fmt']}): "
                  f"{r['peak'] / 1e9:.2f} GB, wall {r['wall']:.1f}s, outcome {r['outcome']}")


if __name__ == "__main__":
    sys.exit(main())
