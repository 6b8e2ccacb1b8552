#!/usr/bin/env python3
"""Quality-lab benchmark: does the ladder's per-image choice beat one fixed quality at equal SSIMULACRA2?

For 20 real photographs (Debian's python3-skimage sample data and one wallpaper photograph of
lomiri-wallpapers-20.04, unpacked from their packages, not installed) and each codec, in one run:
  * the release worker's `lab-ladder` over qualities 50, 55, ... 95 on a near-lossless source of that
    codec (JPEG q98 4:4:4, lossless WebP, lossless AVIF);
  * the plain encoder at one fixed quality (cjpegli -q Q --chroma_subsampling=420, cwebp -q Q,
    avifenc -q Q) of every image, scored by ssimulacra2 over the full frame.
The fixed quality is the lowest whose worst score over the set reaches the target (80); for each image
the ladder's choice is the lightest rung whose "ssimulacra2" reaches it. Prints the total bytes of both,
their ratio (goal: at most 0.9) and the lab's run time beyond its encoders.
Not part of CI: bench/lab/bench.py [--codecs jpeg,webp,avif] [--target 80]
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(os.environ.get("ZENDRY_TOOLS_PREFIX", "/opt/zendry-tools"), "bin")
PHOTOS = ["astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg", "retina.jpg", "hubble_deep_field.jpg",
          "motorcycle_left.png", "motorcycle_right.png", "ihc.png", "brick.png", "camera.png", "cell.png",
          "clock_motion.png", "coins.png", "grass.png", "gravel.png", "moon.png", "page.png", "text.png"]
WALLPAPER = "Kleiber_by_Lukas_Baubkus.jpg"
RUNGS = list(range(50, 100, 5))
EXTENSION = {"jpeg": "jpg", "webp": "webp", "avif": "avif"}


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def tool(name):
    return os.path.join(TOOLS, name)


def photographs(work):
    """Unpacks the sample photographs and returns 8-bit RGB PNGs of them."""
    packages = os.path.join(work, "packages")
    os.makedirs(packages)
    run(["apt-get", "download", "python3-skimage", "lomiri-wallpapers-20.04"], cwd=packages)
    unpacked = os.path.join(work, "unpacked")
    for deb in glob.glob(os.path.join(packages, "*.deb")):
        run(["dpkg", "-x", deb, unpacked])
    data = glob.glob(os.path.join(unpacked, "usr/lib/python3/dist-packages/skimage/data"))[0]
    sources = [os.path.join(data, name) for name in PHOTOS]
    sources.append(os.path.join(unpacked, "usr/share/backgrounds", WALLPAPER))
    pngs = []
    for i, source in enumerate(sources):
        png = os.path.join(work, "photo-%02d.png" % i)
        # The wallpaper is 20 megapixels: a 1600-pixel-wide copy keeps the run short.
        scale = ["-vf", "scale=1600:-2:flags=lanczos"] if source.endswith(WALLPAPER) else []
        # Through a PPM, so that no embedded profile (some sample files carry broken ones) reaches the encoders.
        ppm = png + ".ppm"
        run(["ffmpeg", "-v", "error", "-i", source] + scale + ["-pix_fmt", "rgb24", ppm])
        run(["ffmpeg", "-v", "error", "-i", ppm, png])
        os.remove(ppm)
        pngs.append(png)
    return pngs


def source_of(codec, png, out):
    if codec == "jpeg":
        run([tool("cjpegli"), png, out, "--quiet", "-q", "98", "--chroma_subsampling=444"])
    elif codec == "webp":
        run([tool("cwebp"), "-quiet", "-lossless", png, "-o", out])
    else:
        run([tool("avifenc"), "--lossless", "-s", "6", png, out])


def decode(codec, encoded, png):
    if codec == "jpeg":
        ppm = png + ".ppm"
        run([tool("djpeg"), "-outfile", ppm, encoded])
        run(["ffmpeg", "-v", "error", "-y", "-i", ppm, png])
        os.remove(ppm)
    elif codec == "webp":
        run([tool("dwebp"), encoded, "-o", png])
    else:
        run([tool("avifdec"), "--depth", "8", encoded, png])


def ssimulacra2(reference, candidate):
    return float(run([tool("ssimulacra2"), reference, candidate]).stdout.decode().strip())


def ladder(worker, source, work):
    scratch = tempfile.mkdtemp(dir=work)
    os.chmod(scratch, 0o700)
    request = os.path.join(scratch, "request.json")
    result = os.path.join(scratch, "result.json")
    with open(request, "w") as f:
        json.dump({"version": 1, "parentPID": os.getpid(), "input": source, "scratch": scratch}, f)
    start = time.monotonic()
    run([worker, "lab-ladder", request, result, ",".join(map(str, RUNGS))])
    seconds = time.monotonic() - start
    with open(result) as f:
        outcome = json.load(f)
    if outcome["outcome"] != "ready":
        sys.exit("lab-ladder failed on %s: %s" % (source, outcome["message"]))
    with open(result + ".ladder.json") as f:
        report = json.load(f)
    shutil.rmtree(scratch)
    return report, seconds


class Fixed:
    """One fixed-quality encode of every image, scored over the full frame; memoised by quality."""

    def __init__(self, codec, references, work):
        self.codec, self.references, self.work, self.memo, self.encode_seconds = codec, references, work, {}, 0.0

    def encode(self, reference, quality, out):
        if self.codec == "jpeg":
            args = [tool("cjpegli"), reference, out, "--quiet", "-q", str(quality), "--chroma_subsampling=420"]
        elif self.codec == "webp":
            args = [tool("cwebp"), "-quiet", "-q", str(quality), reference, "-o", out]
        else:
            args = [tool("avifenc"), "-q", str(quality), reference, out]
        start = time.monotonic()
        run(args)
        self.encode_seconds += time.monotonic() - start

    def at(self, quality):
        if quality not in self.memo:
            rows = []
            for i, reference in enumerate(self.references):
                out = os.path.join(self.work, "fixed-%s-%d-%d.%s" % (self.codec, quality, i, EXTENSION[self.codec]))
                self.encode(reference, quality, out)
                decoded = out + ".png"
                decode(self.codec, out, decoded)
                rows.append((os.path.getsize(out), ssimulacra2(reference, decoded)))
                os.remove(out)
                os.remove(decoded)
            self.memo[quality] = rows
        return self.memo[quality]

    def lowest_reaching(self, target):
        """Bisection for the lowest quality whose worst score reaches the target (scores grow with quality)."""
        lo, hi = 1, 100
        if min(s for _, s in self.at(hi)) < target:
            return hi
        while lo < hi:
            mid = (lo + hi) // 2
            if min(s for _, s in self.at(mid)) >= target:
                hi = mid
            else:
                lo = mid + 1
        return lo


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--codecs", default="jpeg,webp,avif")
    parser.add_argument("--target", type=float, default=80.0)
    options = parser.parse_args()
    subprocess.run([os.path.join(ROOT, "scripts/build"), "release"], check=True, stdout=subprocess.DEVNULL)
    worker = os.path.join(ROOT, "build/release/stage/libexec/zendry/ZendryWorker")
    work = tempfile.mkdtemp(prefix="zendry-lab-bench-")
    try:
        pngs = photographs(work)
        print("%d photographs, target SSIMULACRA2 %.0f, rungs %s" % (len(pngs), options.target, RUNGS))
        for codec in options.codecs.split(","):
            references, reports, lab_seconds = [], [], 0.0
            for i, png in enumerate(pngs):
                source = os.path.join(work, "source-%02d.%s" % (i, EXTENSION[codec]))
                source_of(codec, png, source)
                # The ladder's own reference: the source as its codec decodes it.
                reference = os.path.join(work, "reference-%s-%02d.png" % (codec, i))
                decode(codec, source, reference)
                references.append(reference)
                report, seconds = ladder(worker, source, work)
                reports.append(report)
                lab_seconds += seconds
            fixed = Fixed(codec, references, work)
            quality = fixed.lowest_reaching(options.target)
            fixed_rows = fixed.at(quality)
            fixed_bytes = sum(b for b, _ in fixed_rows)
            ladder_bytes, unreached = 0, 0
            for report, (fb, _) in zip(reports, fixed_rows):
                passing = [r["bytes"] for r in report["rungs"]
                           if r["ssimulacra2"] is not None and r["ssimulacra2"] >= options.target]
                if passing:
                    ladder_bytes += min(passing)
                else:
                    unreached += 1  # no rung reaches the target: the fixed encode stands in
                    ladder_bytes += fb
            encoders = sum(r["encode_seconds"] for report in reports for r in report["rungs"])
            print("%-4s fixed q%d: %d bytes (worst %.1f); ladder: %d bytes = %.3f x fixed%s; lab %.1f s, "
                  "%.1f s of it beyond its encoders (%.2f s per image)" % (
                      codec, quality, fixed_bytes, min(s for _, s in fixed_rows), ladder_bytes,
                      ladder_bytes / fixed_bytes, (", %d images without a passing rung" % unreached) if unreached else "",
                      lab_seconds, lab_seconds - encoders, (lab_seconds - encoders) / len(pngs)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
