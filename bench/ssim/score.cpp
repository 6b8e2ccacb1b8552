// Times ssim::score over one pair of raw RGBA rasters, tiled over the whole frame and on the nine
// sample windows, best of five runs each, and prints the working memory of one task.
#include "core/imaging/SSIM.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

using namespace zendry;

// Stream buffer iterators take every byte, whitespace included. A file that cannot be opened gives
// an empty vector.
static std::vector<uint8_t> readRaw(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: score REFERENCE.rgba CANDIDATE.rgba WIDTH HEIGHT\n");
        return 2;
    }
    const auto reference = readRaw(argv[1]);
    const auto candidate = readRaw(argv[2]);
    const int64_t width = std::atoll(argv[3]);
    const int64_t height = std::atoll(argv[4]);

    // Runs one variant five times and keeps the shortest time, the one least disturbed by other
    // load. The printed scores are those of the last run.
    const auto time = [&](const char* what, const std::optional<std::vector<ssim::Window>>& windows) {
        double best = 1e9;
        std::optional<ssim::Score> score;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            score = ssim::score(reference, candidate, width, height, windows);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // A missing score ends the whole program with status 1, so later variants are not timed.
        if (!score) {
            std::printf("%s: no score\n", what);
            std::exit(1);
        }
        std::printf("%-16s %.3f s  mean %.6f  low-frequency error %.4f  worst regions %.6f\n", what, best, score->mean,
                    score->lowFrequencyError, score->worstRegions);
    };
    // Used only for the figures at the end; the tiled run is asked for by passing no windows.
    const auto tiles = ssim::frameTiles(width, height);
    time("tiled", std::nullopt);
    // Without sample windows for this size, the second line is simply left out.
    if (const auto samples = ssim::sampleWindows(width, height)) time("sample windows", samples);

    // The working memory is computed from the tile width, so the widest tile gives the figure. At
    // 8 bytes a double, 128,000 doubles would print as 1000 KiB.
    int64_t widest = 0;
    for (const auto& t : tiles) widest = std::max(widest, t.width);
    std::printf("%zu tiles, %zu tasks; one task works in %lld doubles (%.0f KiB) for a %lld-pixel-wide tile, "
                "whatever its height\n",
                tiles.size(), tiles.size() * 3, static_cast<long long>(ssim::taskDoubles(widest)),
                double(ssim::taskDoubles(widest)) * 8 / 1024, static_cast<long long>(widest));
}
