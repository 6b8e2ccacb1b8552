// Times the steps an image route takes after its last encoder, on real files: the copy's decode, its
// comparison raster, the comparison, the after preview, and the copy's digest.
// Usage: zendry-bench-tail [--repeat N] FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/crypto/Sha256.hpp"
#include "platform/image/Render.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/SameFormatRoute.hpp"

using namespace zendry;

namespace {

// The median of `repeat` runs of `step`, in milliseconds.
double medianMs(int repeat, const std::function<void()>& step) {
    std::vector<double> times;
    for (int i = 0; i < repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 9;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else files.emplace_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: zendry-bench-tail [--repeat N] FILE...\n");
        return 2;
    }
    std::printf("%-36s %8s %8s %8s %8s %8s %8s\n", "file", "MP", "decode", "raster", "compare", "preview", "digest");
    for (const std::filesystem::path& file : files) {
        const platform::ImageSource source = openImageSource(file);
        std::optional<platform::Bitmap> image = source.createImage();
        if (!image) {
            std::fprintf(stderr, "%s: no image\n", file.c_str());
            return 1;
        }
        const double decode = medianMs(repeat, [&] { (void)source.createImage(); });
        std::vector<uint8_t> raster;
        const double draw = medianMs(repeat, [&] { raster = referenceRaster(*image); });
        // The copy against itself: the whole walk, as for a copy that passes.
        const double compare = medianMs(repeat, [&] { (void)compareRasters(raster, raster, false); });
        const double preview = medianMs(repeat, [&] {
            (void)previewPNG(raster, *image, 1, sameformatroute::previewPixels);
        });
        const double digest = medianMs(repeat, [&] { (void)platform::Sha256::of(source.bytes()); });
        std::printf("%-36.36s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", file.filename().c_str(),
                    static_cast<double>(image->width) * image->height / 1e6, decode, draw, compare, preview, digest);
    }
    return 0;
}
