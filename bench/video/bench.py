#!/usr/bin/env python3
"""Video route benchmark (see run.sh). Usage: bench.py [--seconds N] [--keep DIR] [--only NAME] [--worker PATH]"""
import argparse
import json
import os
import re
import resource
import shutil
import subprocess
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WORKER = os.path.join(ROOT, "build", "release", "stage", "libexec", "zendry", "ZendryWorker")

# name, lavfi picture, size, rate; every source gets grain and stereo AAC at a high rate.
SOURCES = [
    ("pan-photo-1080p30", "gradients=s=3840x2160:speed=0.02:c0=0x705030:c1=0x30a0d0:c2=0xe0c080:n=5,"
     "crop=1920:1080:x='t*120':y='t*60'", "1920x1080", 30),
    ("mandelbrot-1080p30", "mandelbrot=s=1920x1080", "1920x1080", 30),
    ("testsrc2-1080p30", "testsrc2=s=1920x1080", "1920x1080", 30),
    ("mandelbrot-720p60", "mandelbrot=s=1280x720", "1280x720", 60),
    ("testsrc2-720p60", "testsrc2=s=1280x720", "1280x720", 60),
    ("portrait-phone-1080x1920p30", "testsrc2=s=1080x1920", "1080x1920", 30),
    ("testsrc2-2160p60", "testsrc2=s=3840x2160", "3840x2160", 60),
]


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def make_source(folder, name, picture, rate, seconds):
    out = os.path.join(folder, name + ".mp4")
    if os.path.exists(out):
        return out
    run(["ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i", f"{picture},fps={rate},noise=alls=4:allf=t",
         "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000", "-t", str(seconds),
         "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p",
         "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
         "-c:a", "aac", "-b:a", "128k", "-ac", "2", out])
    return out


class GroupMemory(threading.Thread):
    """Samples the resident memory of every process in one process group."""

    def __init__(self, group):
        super().__init__(daemon=True)
        self.group, self.peak, self.stop = group, 0, False

    def run(self):
        page = os.sysconf("SC_PAGE_SIZE")
        while not self.stop:
            total = 0
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    stat = open(f"/proc/{pid}/stat").read()
                    fields = stat[stat.rindex(")") + 2:].split()
                    if int(fields[2]) == self.group:
                        total += int(open(f"/proc/{pid}/statm").read().split()[1]) * page
                except (OSError, ValueError, IndexError):
                    pass
            self.peak = max(self.peak, total)
            time.sleep(0.1)


def timed(args, **kw):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            start_new_session=True, **kw)
    memory = GroupMemory(proc.pid)
    memory.start()
    _, err = proc.communicate()
    memory.stop = True
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if proc.returncode != 0:
        raise RuntimeError(f"{args[0]} failed: {err[-2000:]}")
    return wall, cpu, memory.peak, err


def worker_x264_params(copy):
    """The worker's x264 settings, read back from the options x264 writes into its stream, as -x264-params."""
    data = open(copy, "rb").read()
    found = re.search(rb"options: ([^\x00]+)", data)
    if not found:
        return None
    options = dict(item.split("=", 1) for item in found.group(1).decode("ascii", "replace").split() if "=" in item)
    params = []
    for key in ("ref", "me", "subme", "trellis", "bframes", "b_adapt", "b_pyramid", "rc_lookahead", "vbv_maxrate",
                "vbv_bufsize", "psy_rd", "direct", "weightp", "keyint", "keyint_min", "scenecut", "deadzone"):
        if key in options:
            value = options[key]
            if key == "b_pyramid":
                value = {"0": "none", "1": "strict", "2": "normal"}.get(value, value)
            if key == "direct":
                value = {"0": "none", "1": "spatial", "2": "temporal", "3": "auto"}.get(value, value)
            if key == "deadzone":
                inter, intra = value.split(",")
                params += [f"deadzone-inter={inter}", f"deadzone-intra={intra}"]
                continue
            # x264-params separates options with colons, so a value's own colons become commas.
            params.append(f"{key.replace('_', '-')}={value.replace(':', ',')}")
    if "aq" in options:
        mode, strength = (options["aq"].split(":") + ["1.0"])[:2]
        params += [f"aq-mode={mode}", f"aq-strength={strength}"]
    if "analyse" in options:
        params.append("partitions=all" if options["analyse"].endswith("0x133") else "partitions=p8x8,b8x8,i8x8,i4x4")
    return ":".join(params)


def quality(copy, source, width, height, fps):
    # The source is scaled to the plan's size; a copy of another size (ffmpeg's default keeps the source's)
    # is scaled to it too.
    graph = (f"[1:v]fps={fps},scale={width}:{height}:flags=bicubic,setpts=PTS-STARTPTS[ref];"
             f"[0:v]scale={width}:{height}:flags=bicubic,setpts=PTS-STARTPTS[copy];[copy]split[c1][c2];[ref]split[r1][r2];"
             f"[c1][r1]ssim;[c2][r2]psnr")
    err = run(["ffmpeg", "-hide_banner", "-nostdin", "-i", copy, "-i", source, "-lavfi", graph, "-f", "null", "-"]).stderr
    ssim = float(re.search(r"SSIM .*All:([0-9.]+)", err).group(1))
    psnr = re.search(r"PSNR .*average:([0-9.inf]+)", err).group(1)
    return ssim, float(psnr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--keep")
    parser.add_argument("--only", help="runs only the sources whose names contain one of these (comma-separated)")
    # Another worker (a copy of an older stage folder, for a before/after run); its tools sit beside it.
    parser.add_argument("--worker", default=WORKER)
    opts = parser.parse_args()
    worker = opts.worker
    if not os.access(worker, os.X_OK):
        raise SystemExit("build the release flavour first: scripts/build release")
    folder = opts.keep or tempfile.mkdtemp(prefix="zendry-video-bench-")
    os.makedirs(folder, exist_ok=True)
    rows = []
    try:
        for name, picture, size, rate in SOURCES:
            if opts.only and not any(part and part in name for part in opts.only.split(",")):
                continue
            source = make_source(folder, name, picture, rate, opts.seconds)
            scratch = tempfile.mkdtemp(prefix="scratch-", dir=folder)
            request = os.path.join(scratch, "request.json")
            result = os.path.join(scratch, "result.json")
            with open(request, "w") as f:
                json.dump({"version": 1, "parentPID": os.getpid(), "input": source, "scratch": scratch}, f)
            wall, cpu, peak, err = timed([worker, request, result], env={})
            summary = re.search(r"video: .* -> (\d+)x(\d+)@([0-9.]+) (\w+) (\d+)kbps.*x264 cpu ([0-9.]+)s", err)
            outcome = json.load(open(result))
            if not summary or outcome.get("outcome") != "ready":
                print(f"{name}: worker gave {outcome.get('outcome')}: {outcome.get('message')}")
                continue
            width, height, fps, mode, kbps, x264cpu = summary.groups()
            copy = os.path.join(scratch, "result.mp4")
            fpsexpr = {"29.970": "30000/1001", "59.940": "60000/1001", "23.976": "24000/1001"}.get(fps, fps)
            entries = [("worker", copy, wall, cpu, peak)]

            user = os.path.join(folder, name + "-ffmpeg-default.mp4")
            w, c, _, _ = timed(["ffmpeg", "-nostdin", "-y", "-i", source, "-c:v", "libx264", "-preset", "medium",
                                "-crf", "23", "-c:a", "aac", user])
            entries.append(("ffmpeg crf23", user, w, c, 0))

            plan = os.path.join(folder, name + "-ffmpeg-plan.mp4")
            log = os.path.join(folder, name + "-2pass-plan")
            common = ["-vf", f"fps={fpsexpr},scale={width}:{height}", "-c:v", "libx264", "-preset", "slow",
                      "-b:v", f"{kbps}k", "-passlogfile", log]
            w1, c1, _, _ = timed(["ffmpeg", "-nostdin", "-y", "-i", source] + common + ["-pass", "1", "-an", "-f", "null", "-"])
            w2, c2, _, _ = timed(["ffmpeg", "-nostdin", "-y", "-i", source] + common + ["-pass", "2", "-c:a", "aac", plan])
            entries.append(("ffmpeg at plan", plan, w1 + w2, c1 + c2, 0))

            # The same with the worker's own x264 settings: the fair comparison of the two pipelines.
            params = worker_x264_params(copy)
            if params:
                same = os.path.join(folder, name + "-ffmpeg-same.mp4")
                log = os.path.join(folder, name + "-2pass-same")
                common = ["-vf", f"fps={fpsexpr},scale={width}:{height}", "-c:v", "libx264", "-preset", "slow",
                          "-profile:v", "high", "-b:v", f"{kbps}k", "-x264-params", params, "-passlogfile", log]
                w1, c1, _, _ = timed(["ffmpeg", "-nostdin", "-y", "-i", source] + common + ["-pass", "1", "-an", "-f", "null", "-"])
                w2, c2, _, _ = timed(["ffmpeg", "-nostdin", "-y", "-i", source] + common + ["-pass", "2", "-c:a", "aac", same])
                entries.append(("ffmpeg same x264", same, w1 + w2, c1 + c2, 0))

            print(f"\n{name}: source {os.path.getsize(source)} bytes; worker cpu beyond x264's own "
                  f"{100 * (cpu - float(x264cpu)) / float(x264cpu):.0f} %")
            print(f"{name}: plan {width}x{height}@{fps} {mode} {kbps} kb/s; x264 cpu {x264cpu} s")
            print(f"  {'':16}{'bytes':>12}{'SSIM':>9}{'PSNR':>8}{'wall s':>9}{'cpu s':>9}{'peak MB':>9}")
            for label, path, w, c, p in entries:
                ssim, psnr = quality(path, source, width, height, fpsexpr)
                print(flush=True, end="")
                print(f"  {label:16}{os.path.getsize(path):>12}{ssim:>9.4f}{psnr:>8.2f}{w:>9.1f}{c:>9.1f}"
                      f"{(p / 1e6 if p else 0):>9.0f}")
                rows.append((name, label, ssim, w, c, float(x264cpu)))
    finally:
        if not opts.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
