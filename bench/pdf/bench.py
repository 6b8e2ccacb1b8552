#!/usr/bin/env python3
"""PDF route benchmark (see run.sh)."""
import argparse
import importlib.util
import json
import os
import shutil
import statistics
import subprocess
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STAGE = os.path.join(ROOT, "build", "release", "stage", "libexec", "zendry")
WORKER = os.path.join(STAGE, "ZendryWorker")
QPDF = os.path.join(STAGE, "qpdf")
SSIMULACRA2 = os.path.join(STAGE, "ssimulacra2")

_spec = importlib.util.spec_from_file_location("video_bench", os.path.join(ROOT, "bench", "video", "bench.py"))
VIDEO_BENCH = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(VIDEO_BENCH)

# Manuals of a few pages to a hundred (the worker refuses longer documents), text and vector drawings.
MANUALS = ["alltt", "cfgguide", "clsguide", "cmfonts", "fntguide", "usrguide", "letter", "lppl", "ltnews20",
           "lthooks-doc", "encguide", "modguide"]
# Photographs stored as JPEG (img2pdf keeps the JPEG bytes) and drawings stored as PNG samples (Flate).
PHOTOS = ["photo-Garden.jpg", "photo-Dune.jpg", "photo-Wood.jpg", "photo-Storm.jpg", "photo-ColorfulCups.jpg",
          "grey-Grey.jpg", "drawing-Flow.png", "drawing-Waves.png"]
ALBUM = ["photo-Aqua.jpg", "photo-TwoWings.jpg", "photo-RainDrops.jpg", "photo-LadyBird.jpg"]
# Manual pages drawn as a scanner would store them: grey JPEG at 200 dpi, or grey PNG at 150 dpi.
SCANS = [("scan-clsguide-jpeg", "clsguide", 1, 4, ["-jpeg", "-jpegopt", "quality=92", "-r", "200"]),
         ("scan-fntguide-jpeg", "fntguide", 2, 5, ["-jpeg", "-jpegopt", "quality=92", "-r", "200"]),
         ("scan-usrguide-png", "usrguide", 1, 3, ["-png", "-r", "150"]),
         ("scan-letter-jpeg", "letter", 1, 2, ["-jpeg", "-jpegopt", "quality=85", "-r", "300"])]


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def timed(args, **kw):
    """Wall time and the group's peak resident memory of one run, measured as the video benchmark does."""
    wall, _, peak, _ = VIDEO_BENCH.timed(args, **kw)
    return wall, peak


def build_sources(cache):
    debs, unpacked, made = (os.path.join(cache, d) for d in ("debs", "unpacked", "pdfs"))
    manuals = os.path.join(unpacked, "usr/share/doc/texlive-doc/latex/base")
    if not os.path.isdir(manuals):
        os.makedirs(debs, exist_ok=True)
        run(["apt-get", "download", "texlive-latex-base-doc"], cwd=debs)
        for deb in os.listdir(debs):
            run(["dpkg", "-x", os.path.join(debs, deb), unpacked])
    images = run([os.path.join(ROOT, "bench/routes/real-images.sh")]).stdout.strip().splitlines()[-1]
    os.makedirs(made, exist_ok=True)
    sources = []
    for name in MANUALS:
        path = os.path.join(manuals, name + ".pdf")
        if os.path.exists(path):
            sources.append(("text", name, path))
    for image in PHOTOS:
        out = os.path.join(made, os.path.splitext(image)[0] + ".pdf")
        if not os.path.exists(out):
            run(["img2pdf", "--output", out, os.path.join(images, image)])
        sources.append(("photo", os.path.basename(out)[:-4], out))
    album = os.path.join(made, "photo-album.pdf")
    if not os.path.exists(album):
        run(["img2pdf", "--pagesize", "A4", "--output", album] + [os.path.join(images, i) for i in ALBUM])
    sources.append(("photo", "photo-album", album))
    for name, manual, first, last, options in SCANS:
        out = os.path.join(made, name + ".pdf")
        if not os.path.exists(out):
            pages = tempfile.mkdtemp(dir=made)
            run(["pdftoppm", "-gray", "-f", str(first), "-l", str(last)] + options +
                [os.path.join(manuals, manual + ".pdf"), os.path.join(pages, "p")])
            run(["img2pdf", "--output", out] + sorted(os.path.join(pages, p) for p in os.listdir(pages)))
            shutil.rmtree(pages)
        sources.append(("scan", name, out))
    return sources


def renders(pdf, folder, pages):
    os.makedirs(folder, exist_ok=True)
    run(["pdftoppm", "-r", "100", "-png", "-f", "1", "-l", str(pages), pdf, os.path.join(folder, "p")])
    return sorted(os.path.join(folder, p) for p in os.listdir(folder))


def mean_ssimulacra2(original, copy, work, pages):
    before = renders(original, os.path.join(work, "before"), pages)
    after = renders(copy, os.path.join(work, "after"), pages)
    if len(before) != len(after):
        return float("nan")
    scores = [float(run([SSIMULACRA2, a, b]).stdout.split()[-1]) for a, b in zip(before, after)]
    shutil.rmtree(os.path.join(work, "before"))
    shutil.rmtree(os.path.join(work, "after"))
    return statistics.mean(scores)


def run_worker(source, work):
    scratch = os.path.join(work, "scratch")
    os.makedirs(scratch, mode=0o700)
    request, result = os.path.join(scratch, "request.json"), os.path.join(scratch, "result.json")
    with open(request, "w") as f:
        json.dump({"version": 1, "parentPID": os.getpid(), "input": source, "scratch": scratch}, f)
    wall, peak = timed([WORKER, request, result], env={})
    outcome = json.load(open(result))
    copy = os.path.join(scratch, "result.pdf") if outcome.get("outcome") == "ready" else source
    return copy, wall, peak, outcome


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cache", default="/var/cache/zendry-bench-pdf")
    parser.add_argument("--only")
    parser.add_argument("--kind", choices=("text", "photo", "scan"), help="only the sources of this kind")
    parser.add_argument("--pages", type=int, default=6, help="pages scored with SSIMULACRA2 per document")
    opts = parser.parse_args()
    for program in (WORKER, QPDF, SSIMULACRA2):
        if not os.access(program, os.X_OK):
            raise SystemExit(f"missing {program}: build the release flavour first (scripts/build release)")
    sources = build_sources(opts.cache)
    rows = []
    header = f"{'document':24}{'kind':>6}{'pages':>6}{'bytes':>10}  " + "".join(
        f"{t + ' saved':>13}{'s':>6}{'MB':>6}{'ssim2':>7}" for t in ("worker", "qpdf", "gs"))
    print(header)
    for kind, name, source in sources:
        if (opts.only and opts.only not in name) or (opts.kind and opts.kind != kind):
            continue
        work = tempfile.mkdtemp(prefix="zendry-pdf-bench-")
        try:
            pages = int(next(line.split()[1] for line in run(["pdfinfo", source]).stdout.splitlines()
                             if line.startswith("Pages:")))
            size = os.path.getsize(source)
            copy, wall, peak, outcome = run_worker(source, work)
            entries = {"worker": (copy, wall, peak)}
            out = os.path.join(work, "qpdf.pdf")
            w, p = timed([QPDF, "--warning-exit-0", "--recompress-flate", "--compression-level=9",
                          "--object-streams=generate", source, out])
            entries["qpdf"] = (out, w, p)
            out = os.path.join(work, "gs.pdf")
            w, p = timed(["gs", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook", "-dNOPAUSE", "-dBATCH", "-dQUIET",
                          "-sOutputFile=" + out, source])
            entries["gs"] = (out, w, p)
            line = f"{name:24}{kind:>6}{pages:>6}{size:>10}  "
            row = {"name": name, "kind": kind, "bytes": size, "message": outcome.get("message", "")}
            for tool, (path, w, p) in entries.items():
                saved = size - os.path.getsize(path)
                # Lossy outputs only: Ghostscript always redraws; the worker's copy of a photo or scan may
                # hold re-encoded images. qpdf alone is lossless.
                score = float("nan")
                if tool == "gs" or (tool == "worker" and kind != "text" and path != source):
                    score = mean_ssimulacra2(source, path, work, opts.pages)
                row[tool] = {"saved": saved, "wall": w, "peak": p, "ssim2": score}
                line += f"{saved:>13}{w:>6.1f}{p / 1e6:>6.0f}" + (f"{score:>7.1f}" if score == score else f"{'-':>7}")
            print(line, flush=True)
            rows.append(row)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    print("\ngoals")
    # The worker publishes a copy only when it saves at least the larger of 256 bytes and 1 % of the
    # input; below that it keeps the original, and qpdf's smaller file is not a copy it would publish.
    def margin(r):
        return max(256, -(-r["bytes"] // 100))
    larger = [r["name"] for r in rows if r["worker"]["saved"] < r["qpdf"]["saved"] and r["qpdf"]["saved"] >= margin(r)]
    kept = [r["name"] for r in rows if r["worker"]["saved"] < r["qpdf"]["saved"] and r["qpdf"]["saved"] < margin(r)]
    print(f"  never larger than qpdf alone: {'met' if not larger else 'missed: ' + ', '.join(larger)}"
          f" ({len(kept)} kept as they are where qpdf alone saves less than the publishing margin)")
    text = [r for r in rows if r["kind"] == "text"]
    if text:
        worst = max(text, key=lambda r: r["worker"]["wall"] / max(r["qpdf"]["wall"], 1e-3))
        ratio = worst["worker"]["wall"] / max(worst["qpdf"]["wall"], 1e-3)
        total = sum(r["worker"]["wall"] for r in text) / max(sum(r["qpdf"]["wall"] for r in text), 1e-3)
        print(f"  text wall time vs qpdf alone: {total:.1f} x over all, worst {ratio:.1f} x ({worst['name']}); goal 3 x")
    images = [r for r in rows if r["kind"] != "text"]
    if images:
        worker_saved = sum(r["worker"]["saved"] for r in images)
        gs_saved = sum(max(r["gs"]["saved"], 0) for r in images)
        scored = [r["worker"]["ssim2"] for r in images if r["worker"]["ssim2"] == r["worker"]["ssim2"]]
        gs_scores = [r["gs"]["ssim2"] for r in images]
        print(f"  photo and scan saving: worker {worker_saved} bytes, {100 * worker_saved / max(gs_saved, 1):.0f} % of "
              f"Ghostscript's {gs_saved}; goal 60 %")
        print(f"  mean SSIMULACRA2: worker {statistics.mean(scored) if scored else float('nan'):.1f} over "
              f"{len(scored)} changed documents, Ghostscript {statistics.mean(gs_scores):.1f}")
    print(f"  peak memory of the worker group: {max(r['worker']['peak'] for r in rows) / 1e6:.0f} MB; goal under 1500 MB")


if __name__ == "__main__":
    main()
