// Comparison benchmark. Usage: bench_compare WORKDIR   (or: bench_compare --crop-memory FILE X Y W H)
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/compare/ComparisonView.hpp"
#include "app/compare/LoupeSource.hpp"
#include "app/compare/PreviewRenderer.hpp"
#include "bench/compare/BenchFiles.hpp"

using namespace zendry;
using namespace zendry::comparebench;
namespace fs = std::filesystem;

namespace {

constexpr int kViewW = 1000, kViewH = 700;  // the loupe's viewport; a crop is three of them each way

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

long statusKB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string k;
    long v = 0;
    while (in >> k) {
        if (k == key) {
            in >> v;
            return v;
        }
        std::getline(in, k);
    }
    return -1;
}

// In a fresh process: the growth of the peak resident set while one crop is decoded.
int cropMemory(char** argv) {
    const fs::path file = argv[2];
    const RectD r{std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6])};
    const LoupeSource source{LoupeSource::File{file, {kWidth, kHeight}, 1}};
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak to the current size
    const long before = statusKB("VmRSS:");
    auto crop = source.crop(r);
    const long peak = statusKB("VmHWM:");
    std::printf("%ld %lld\n", peak - before, crop ? (long long)crop->sizeInBytes() / 1024 : -1LL);
    return crop ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--crop-memory") return cropMemory(argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_compare WORKDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    const fs::path work = argv[1];
    const fs::path original = work / "original.jpg", copy = work / "copy.jpg", pdf = work / "page.pdf";
    writeJpeg(original, 92);
    writeJpeg(copy, 60);
    writePdf(pdf);
    std::printf("48 MP JPEG: %.1f MB\n", fs::file_size(original) / 1e6);

    // (1) A crop of three viewports each way, against djpeg -crop of the same region.
    const RectD region{2500, 1950, 3 * kViewW, 3 * kViewH};
    const LoupeSource source = *LoupeSource::probe(original);
    const double ours = bestOf(5, [&] { source.crop(region); });
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", int(region.width), int(region.height), int(region.x), int(region.y));
    const double djpeg = bestOf(5, [&] { run(std::string("djpeg -crop ") + crop + " -outfile /dev/null '" + original.string() + "'"); });
    std::printf("crop %s: ours %.1f ms, djpeg -crop %.1f ms, ratio %.2f (goal <= 1.5)\n", crop, ours * 1e3, djpeg * 1e3,
                ours / djpeg);
    char memory[512];
    std::snprintf(memory, sizeof memory, "'%s' --crop-memory '%s' %g %g %g %g", argv[0], original.c_str(), region.x,
                  region.y, region.width, region.height);
    FILE* child = popen(memory, "r");
    long grown = 0, bitmap = 0;
    if (!child || std::fscanf(child, "%ld %ld", &grown, &bitmap) != 2) return 1;
    pclose(child);
    const long fileKB = long(fs::file_size(original) / 1024);
    std::printf("crop memory: peak grew %.1f MB (%.1f MB of it the file's own pages at most), crop bitmap %.1f MB, "
                "ratio %.2f without the file pages (goal < 4)\n",
                grown / 1024.0, fileKB / 1024.0, bitmap / 1024.0, double(std::max(0L, grown - fileKB)) / bitmap);

    // (2) A page at 2400 pixels on its long edge, against pdftoppm -scale-to 2400.
    const double page = bestOf(5, [&] { PreviewRenderer::renderPdfPage(pdf, 0, SizeD{2400, 2400}); });
    const double poppler = bestOf(5, [&] { run("pdftoppm -scale-to 2400 -f 1 -l 1 '" + pdf.string() + "' '" + (work / "ppm").string() + "'"); });
    std::printf("page at 2400 px: ours %.1f ms, pdftoppm %.1f ms, ratio %.2f (goal <= 1.2)\n", page * 1e3, poppler * 1e3,
                page / poppler);

    // (3) Ten seconds of panning in the 1:1 view, with a 16 ms probe of the event loop.
    ComparisonPair pair;
    pair.original = *PreviewRenderer::thumbnail(original, 2600);
    pair.compressed = *PreviewRenderer::thumbnail(copy, 2600);
    pair.originalSource = source;
    pair.compressedSource = *LoupeSource::probe(copy);
    ComparisonView view;
    view.setPair(pair);
    view.setTitles("Original", "JPEG");
    view.resize(kViewW + 40, kViewH + 40);
    view.show();
    app.processEvents();
    view.toggleZoom();
    int decoded = 0;
    std::optional<QUuid> seen;
    RectD lastRect;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (view.crops() && !(view.crops()->rect == lastRect)) {
            lastRect = view.crops()->rect;
            ++decoded;
        }
    });
    // A sweep across the picture, 24 points a step, turning at the edges and stepping down; every
    // 40 steps the hand rests for 40 ticks, as a person looking at a spot does.
    double dx = -24;
    int tick = 0;
    QTimer pan;
    pan.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pan, &QTimer::timeout, [&] {
        if (clock.elapsed() >= 10000) app.quit();
        if (tick++ % 80 >= 40) return;
        const Loupe l = *view.comparison().loupe;
        if (l.origin.x <= 0 || l.origin.x >= l.imageSize.width - l.viewport.width) {
            dx = -dx;
            view.scroll({0, -120});
        }
        view.scroll({dx, 0});
        view.repaint();
    });
    probe.start(16);
    pan.start(16);
    last = clock.elapsed();
    app.exec();
    std::printf("panning 10 s at 1:1: longest event-loop gap %lld ms (goal < 50), %d crop pairs shown\n",
                (long long)longest, decoded);
    return 0;
}
