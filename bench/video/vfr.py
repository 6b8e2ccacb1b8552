#!/usr/bin/env python3
"""Frame choice on a variable-rate source (see run.sh). Usage: vfr.py [--seconds N] [--keep DIR]

Makes a phone-like clip whose frame times jitter around 27 fps (an H.264 stream without B-frames whose
time-to-sample table is rewritten), runs the release worker on it and checks, slot by slot of the copy's
constant rate, which source frame the copy shows: it must be the frame shown at the slot's time (the latest
frame that starts at most 1 ms after it). Then it prints the copy's per-frame SSIM against two references:
the frames shown at the slots' times, and ffmpeg's fps filter at its default rounding (the nearest frame),
which picks a frame up to half a slot early. Against the first the SSIM is level; against the second it
dips in runs wherever the two choices differ.
"""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WORKER = os.path.join(ROOT, "build", "release", "stage", "libexec", "zendry", "ZendryWorker")
SCALE = 600           # ticks per second, as phones write
# Ticks between frames, 22.125 on average (27.1 fps), with frames up to 6.5 ms late or early as a phone
# writes them; the copy's rate, 27.119 fps, drifts slowly against them.
JITTER = [26, 18, 26, 18, 25, 20, 22, 22]
THUMB = (160, 90)


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)


def boxes(data, start, end, path=""):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        kind = kind.decode("latin1")
        if size < 8 or at + size > end:
            return
        yield path + "/" + kind, at, size
        if kind in ("moov", "trak", "mdia", "minf", "stbl"):
            yield from boxes(data, at + 8, at + size, path + "/" + kind)
        at += size


def jittered(source, out):
    """Rewrites the picture track's one-entry table (n frames of 22 ticks) into one entry per frame."""
    data = bytearray(open(source, "rb").read())
    found = {p: (at, size) for p, at, size in boxes(data, 0, len(data))}
    at, size = next((a, s) for p, (a, s) in found.items() if p.endswith("/stts"))
    count, delta = struct.unpack(">II", data[at + 16:at + 24])
    assert count % len(JITTER) == 0, (count, delta)
    table = struct.pack(">I", count) + b"".join(struct.pack(">II", 1, JITTER[i % len(JITTER)]) for i in range(count))
    new = struct.pack(">I4s", 12 + len(table), b"stts") + b"\0\0\0\0" + table
    grow = len(new) - size
    # The movie box is last, so no chunk moves; its containers grow with the table.
    for path in ("/moov", "/moov/trak", "/moov/trak/mdia", "/moov/trak/mdia/minf", "/moov/trak/mdia/minf/stbl"):
        box_at, box_size = found[path]
        if box_at < at < box_at + box_size:
            data[box_at:box_at + 4] = struct.pack(">I", box_size + grow)
    data[at:at + size] = new
    # The media header's duration follows (version 0: after the dates and the time scale).
    mdhd = found["/moov/trak/mdia/mdhd"][0]
    assert data[mdhd + 8] == 0
    data[mdhd + 24:mdhd + 28] = struct.pack(">I", sum(JITTER[i % len(JITTER)] for i in range(count)))
    open(out, "wb").write(data)
    return [sum(JITTER[j % len(JITTER)] for j in range(i)) / SCALE for i in range(count)]


def thumbs(path, extra=()):
    raw = run(["ffmpeg", "-v", "error", "-i", path, *extra, "-vf", f"scale={THUMB[0]}:{THUMB[1]}:flags=area",
               "-fps_mode", "passthrough", "-pix_fmt", "gray", "-f", "rawvideo", "-"]).stdout
    n = THUMB[0] * THUMB[1]
    return [raw[i:i + n] for i in range(0, len(raw), n)]


def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b))


def raw_frames(path, width, height, out):
    run(["ffmpeg", "-y", "-v", "error", "-i", path, "-vf", f"scale={width}:{height}:flags=bicubic",
         "-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-f", "rawvideo", out])
    return os.path.getsize(out) // (width * height * 3 // 2)


def ssim_series(copy_raw, source_raw, picks, width, height, folder):
    """Per-frame SSIM of the copy's frames against the source frames `picks` names, slot by slot."""
    size = width * height * 3 // 2
    reference = os.path.join(folder, "reference.yuv")
    with open(source_raw, "rb") as src, open(reference, "wb") as ref:
        for i in picks:
            src.seek(i * size)
            ref.write(src.read(size))
    stats = os.path.join(folder, "ssim.txt")
    raw = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{width}x{height}", "-r", "30"]
    run(["ffmpeg", "-v", "error", *raw, "-i", copy_raw, *raw, "-i", reference, "-lavfi",
         f"ssim=stats_file={stats}", "-f", "null", "-"])
    return [float(re.search(r"All:([0-9.]+)", line).group(1)) for line in open(stats)]


def describe(name, values):
    mean = sum(values) / len(values)
    sd = (sum((v - mean) ** 2 for v in values) / len(values)) ** 0.5
    low = [i for i, v in enumerate(values) if v < mean - 0.01]
    runs, last = 0, -2
    for i in low:
        runs += i != last + 1
        last = i
    print(f"  {name:34} mean {mean:.4f}  sd {sd:.4f}  min {min(values):.4f}  "
          f"frames 0.01 below the mean: {len(low)} in {runs} runs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--keep")
    opts = parser.parse_args()
    if not os.access(WORKER, os.X_OK):
        raise SystemExit("build the release flavour first: scripts/build release")
    folder = opts.keep or tempfile.mkdtemp(prefix="zendry-vfr-")
    os.makedirs(folder, exist_ok=True)
    try:
        frames = int(opts.seconds * SCALE / 22) // len(JITTER) * len(JITTER)
        steady = os.path.join(folder, "steady.mp4")
        run(["ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=s=1280x720:r={SCALE}/22,noise=alls=4:allf=t",
             "-frames:v", str(frames), "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-bf", "0",
             "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
             "-video_track_timescale", str(SCALE), steady])
        source = os.path.join(folder, "phone.mp4")
        times = jittered(steady, source)

        scratch = tempfile.mkdtemp(prefix="scratch-", dir=folder)
        request, result = os.path.join(scratch, "request.json"), os.path.join(scratch, "result.json")
        json.dump({"version": 1, "parentPID": os.getpid(), "input": source, "scratch": scratch}, open(request, "w"))
        err = subprocess.run([WORKER, request, result], capture_output=True, text=True, env={}).stderr
        outcome = json.load(open(result))
        if outcome.get("outcome") != "ready":
            raise SystemExit(f"worker gave {outcome}: {err[-2000:]}")
        width, height, fps = re.search(r"video: .* -> (\d+)x(\d+)@([0-9.]+)", err).groups()
        copy = os.path.join(scratch, "result.mp4")
        rate = float(fps)

        # Which source frame each slot shows: compared by picture with the candidates around the slot.
        src, out = thumbs(source), thumbs(copy)
        shown_at, nearest_to = [], []
        wrong = 0
        for k, picture in enumerate(out):
            t = times[0] + k / rate
            expected = max(i for i, s in enumerate(times) if s <= t + 0.001)
            shown_at.append(expected)
            nearest_to.append(min(range(len(times)), key=lambda i: abs(times[i] - t)))
            candidates = range(max(0, expected - 2), min(len(src), expected + 3))
            wrong += min(candidates, key=lambda i: distance(picture, src[i])) != expected
        print(f"{frames} source frames at about {len(times) / (times[-1] + JITTER[-1] / SCALE):.2f} fps -> "
              f"{len(out)} slots at {fps} fps")
        print(f"  slots showing another frame than the one shown at the slot's time: {wrong}")
        print(f"  slots where the nearest frame is another one: {sum(a != b for a, b in zip(shown_at, nearest_to))}")

        width, height = int(width), int(height)
        source_raw, copy_raw = os.path.join(folder, "source.yuv"), os.path.join(folder, "copy.yuv")
        raw_frames(source, width, height, source_raw)
        raw_frames(copy, width, height, copy_raw)
        print("per-frame SSIM of the copy against:")
        describe("the frames shown at the slots' times", ssim_series(copy_raw, source_raw, shown_at, width, height, folder))
        describe("the nearest frames", ssim_series(copy_raw, source_raw, nearest_to, width, height, folder))
    finally:
        if not opts.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
