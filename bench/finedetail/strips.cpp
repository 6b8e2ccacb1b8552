// Measures one page the way the PDF proof does: strips of whole tile rows of at most the strip pixel
// limit, joined with append. Prints seconds per page and megapixels per second.
#include "core/imaging/FineDetail.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zendry;

int main(int argc, char** argv) {
    const int64_t width = argc > 1 ? std::atoll(argv[1]) : 2550;  // a letter page at 300 pixels per inch
    const int64_t height = argc > 2 ? std::atoll(argv[2]) : 3300;
    // At least one tile row, even when a single row of a very wide page exceeds the limit;
    // otherwise the strip height would be zero and the page loop would not advance.
    const int64_t tileRows = std::max<int64_t>(1, finedetail::pixelLimit / (width * finedetail::tile));
    const int64_t stripHeight = tileRows * finedetail::tile;

    // One strip's worth of pixels, four bytes each, serves every strip of the page.
    std::vector<uint8_t> original(static_cast<size_t>(width * stripHeight * 4));
    std::vector<uint8_t> candidate(original.size());
    uint32_t state = 7;
    for (size_t i = 0; i < original.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // Three pixels in every 97 are dark, the rest light, plus noise of 0 to 7. The peak is
        // 237, and the candidate adds at most 3, so neither byte wraps.
        original[i] = static_cast<uint8_t>((i / 4 % 97 < 3 ? 0 : 230) + (state >> 29));
        candidate[i] = static_cast<uint8_t>(original[i] + ((state >> 27) & 3));
    }

    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        finedetail::Measure before, kept;
        for (int64_t y = 0; y < height; y += stripHeight) {
            // The last strip takes what is left: with strips of 1024 rows, a 3300-row page would
            // end in one of 228.
            const int64_t h = std::min(stripHeight, height - y);
            const size_t bytes = static_cast<size_t>(width * h * 4);
            auto strip = finedetail::compare({original.data(), bytes}, {candidate.data(), bytes}, width, h);
            if (!strip) return 1;
            // The first strip supplies the starting measures and later ones are appended from top
            // to bottom.
            if (y == 0) {
                before = strip->before;
                kept = strip->kept;
            } else {
                before.append(strip->before);
                kept.append(strip->kept);
            }
        }
        // The volatile result keeps the compiler from dropping the final verdict, which belongs to
        // the timed work.
        volatile bool retained = finedetail::isRetained(before, kept);
        (void)retained;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
    }
    std::printf("page %lld x %lld in strips of %lld rows: %.3f s, %.1f megapixels/s\n", static_cast<long long>(width),
                static_cast<long long>(height), static_cast<long long>(stripHeight), best,
                static_cast<double>(width * height) / best / 1e6);
}
