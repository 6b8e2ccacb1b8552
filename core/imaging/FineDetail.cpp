/*
 * Measures how much of an original raster's local brightness and colour differences survive in a
 * candidate, and decides whether that is enough. A single top-down pass over both images fills two
 * measures, one for the original and one for the surviving part, each with sums per tile and
 * histograms per 4 x 4 block. The histograms yield a grain level, which is subtracted before tiles
 * are judged. Grain is taken from the whole histogram, so all strips of a page must be appended
 * before the verdict is asked for.
 */
#include "core/imaging/FineDetail.hpp"

#include <algorithm>
#include <cstdlib>

namespace zendry::finedetail {

// Tiles are stored row by row, so adding the other strip's tiles at the end places them below
// ours. That holds only if both strips have the same number of columns, which is not checked here.
void Measure::append(const Measure& other) {
    luma.insert(luma.end(), other.luma.begin(), other.luma.end());
    colour.insert(colour.end(), other.colour.begin(), other.colour.end());
    for (size_t b = 0; b < lumaBlocks.size(); ++b) {
        lumaBlocks[b] += other.lumaBlocks[b];
        colourBlocks[b] += other.colourBlocks[b];
    }
}

namespace {

// The part of the original's difference that the candidate keeps: the smaller magnitude when both
// point the same way (above 0, or 0 and below), else nothing.
int32_t keptPart(int32_t original, int32_t candidate) {
    // A candidate gets no credit for exaggerating: 8000 against 12000 keeps 8000, and 8000 against
    // -8000 keeps 0. The kept part therefore never exceeds the original's magnitude.
    if ((original > 0) != (candidate > 0)) return 0;
    return std::min(std::abs(original), std::abs(candidate));
}

// The weights add up to 1000, so white gives 255,000.
int32_t lumaOf(const uint8_t* p) { return 299 * p[0] + 587 * p[1] + 114 * p[2]; }

// One image's walk state: luma of the current and next rows (area width + 1 entries, the last one the
// right-hand neighbour of the area) and the chroma sums of the current and previous block rows.
struct Plane {
    std::span<const uint8_t> pixels;
    int64_t width;
    std::vector<int32_t> row, next;
    std::vector<int32_t> cb, cr, previousCb, previousCr;

    Plane(std::span<const uint8_t> pixels, int64_t width, int64_t areaWidth, int64_t blockColumns)
        : pixels(pixels), width(width), row(areaWidth + 1), next(areaWidth + 1), cb(blockColumns + 1),
          cr(blockColumns + 1), previousCb(blockColumns + 1), previousCr(blockColumns + 1) {}

    // The column is clamped for the extra last entry. In an image 64 wide it repeats the last
    // pixel and the difference becomes 0; in one 70 wide it is the real pixel at column 64.
    void loadRow(std::vector<int32_t>& into, int64_t y) const {
        const uint8_t* line = pixels.data() + y * width * 4;
        for (size_t x = 0; x < into.size(); ++x)
            into[x] = lumaOf(line + std::min<int64_t>(static_cast<int64_t>(x), width - 1) * 4);
    }

    // Adds one pixel's blue and red colour differences to its block's sums, on the same scale of
    // 1000 per level. The products peak near 127.5 million before the division, well within 32
    // bits.
    void addChroma(int64_t x, int64_t y, size_t block) {
        const uint8_t* p = pixels.data() + (y * width + x) * 4;
        const int32_t luma = lumaOf(p);
        cb[block] += ((1000 * p[2] - luma) * 564) / 1000;
        cr[block] += ((1000 * p[0] - luma) * 713) / 1000;
    }
};

// A bin spans 4000 units, which is a quarter level per pixel over the 16 pixels of a block;
// grainLevel turns bins back into levels with the same 0.25. A value of 9000 lands in bin 2, and
// anything from 1,020,000 up shares bin 255.
size_t bin(int32_t value) { return static_cast<size_t>(std::min(value / 4000, 255)); }

}  // namespace

std::optional<Comparison> compare(std::span<const uint8_t> original, std::span<const uint8_t> candidate,
                                  int64_t width, int64_t height) {
    // Negative sizes must be refused before the unsigned conversion below, which would turn them
    // into huge values. The product is formed in 128 bits because it can exceed 64.
    if (width < 0 || height < 0) return std::nullopt;
    const auto expected = static_cast<unsigned __int128>(width) * static_cast<unsigned __int128>(height) * 4;
    if (original.size() != expected || candidate.size() != expected) return std::nullopt;

    // Only whole tiles are measured: a 70 x 70 image gives 2 x 2 tiles, and its last 6 rows and
    // columns serve at most as neighbours.
    const int64_t columns = width / tile;
    const int64_t tileRows = height / tile;
    const auto tiles = static_cast<size_t>(columns * tileRows);
    Comparison result{Measure(columns, std::vector<int64_t>(tiles), std::vector<int64_t>(tiles)),
                      Measure(columns, std::vector<int64_t>(tiles), std::vector<int64_t>(tiles))};
    // With no whole tile the lists are empty, and isRetained accepts such a pair because nothing
    // can fail.
    if (width < tile || height < tile) return result;

    const int64_t areaWidth = columns * tile;
    const int64_t areaHeight = tileRows * tile;
    const int64_t blockColumns = areaWidth / colourBlock;
    Plane a(original, width, areaWidth, blockColumns);
    Plane b(candidate, width, areaWidth, blockColumns);
    std::vector<int32_t> blockDetail(blockColumns), blockKept(blockColumns);

    a.loadRow(a.row, 0);
    b.loadRow(b.row, 0);
    for (int64_t y = 0; y < areaHeight; ++y) {
        // On the last row of the image the row below is the row itself, so its vertical difference
        // is 0.
        const int64_t below = std::min(y + 1, height - 1);
        a.loadRow(a.next, below);
        b.loadRow(b.next, below);
        const size_t tileRowBase = static_cast<size_t>((y / tile) * columns);
        for (int64_t x = 0; x < areaWidth; ++x) {
            const int32_t dx = a.row[x + 1] - a.row[x];
            const int32_t dy = a.next[x] - a.row[x];
            const int32_t dx2 = b.row[x + 1] - b.row[x];
            const int32_t dy2 = b.next[x] - b.row[x];
            const int32_t detail = std::abs(dx) + std::abs(dy);
            const int32_t kept = keptPart(dx, dx2) + keptPart(dy, dy2);
            const size_t t = tileRowBase + static_cast<size_t>(x / tile);
            result.before.luma[t] += detail;
            result.kept.luma[t] += kept;
            const auto block = static_cast<size_t>(x / colourBlock);
            blockDetail[block] += detail;
            blockKept[block] += kept;
            a.addChroma(x, y, block);
            b.addChroma(x, y, block);
        }
        // The area's height is a multiple of 32, so the last block row is always completed and
        // flushed here.
        if (y % colourBlock == colourBlock - 1) {
            const int64_t blockRow = y / colourBlock;
            // The block right of the last one repeats it, so its horizontal difference is 0.
            for (Plane* p : {&a, &b}) {
                p->cb[blockColumns] = p->cb[blockColumns - 1];
                p->cr[blockColumns] = p->cr[blockColumns - 1];
            }
            for (int64_t i = 0; i < blockColumns; ++i) {
                int32_t differences[4], candidateDifferences[4];
                int count = 0;
                differences[count] = a.cb[i + 1] - a.cb[i];
                candidateDifferences[count++] = b.cb[i + 1] - b.cb[i];
                differences[count] = a.cr[i + 1] - a.cr[i];
                candidateDifferences[count++] = b.cr[i + 1] - b.cr[i];
                // The first block row has nothing above it. The previous sums are still zero
                // there, and comparing with them would make flat colour look like detail.
                if (blockRow > 0) {
                    differences[count] = a.cb[i] - a.previousCb[i];
                    candidateDifferences[count++] = b.cb[i] - b.previousCb[i];
                    differences[count] = a.cr[i] - a.previousCr[i];
                    candidateDifferences[count++] = b.cr[i] - b.previousCr[i];
                }
                int32_t colourDetail = 0, colourKept = 0;
                for (int k = 0; k < count; ++k) {
                    colourDetail += std::abs(differences[k]);
                    colourKept += keptPart(differences[k], candidateDifferences[k]);
                }
                // This converts units and is no average, so it stays 4 even when only two
                // differences were taken. A colour step of one level between blocks differs by
                // 16,000 in the sums and becomes 4000, the same as a one-level luma edge running
                // down the 4 rows of a block.
                colourDetail /= 4;
                colourKept /= 4;
                const size_t t = tileRowBase + static_cast<size_t>(i / (tile / colourBlock));
                result.before.colour[t] += colourDetail;
                result.kept.colour[t] += colourKept;
                result.before.lumaBlocks[bin(blockDetail[i])] += 1;
                result.kept.lumaBlocks[bin(blockKept[i])] += 1;
                result.before.colourBlocks[bin(colourDetail)] += 1;
                result.kept.colourBlocks[bin(colourKept)] += 1;
            }
            std::fill(blockDetail.begin(), blockDetail.end(), 0);
            std::fill(blockKept.begin(), blockKept.end(), 0);
            // The finished sums become the previous row, and the buffers swapped in still hold
            // older sums, so they must be cleared before the next block row adds to them.
            for (Plane* p : {&a, &b}) {
                std::swap(p->previousCb, p->cb);
                std::swap(p->previousCr, p->cr);
                std::fill(p->cb.begin(), p->cb.end(), 0);
                std::fill(p->cr.begin(), p->cr.end(), 0);
            }
        }
        // The row below becomes the current row, so each image row is converted to luma once
        // instead of twice.
        std::swap(a.row, a.next);
        std::swap(b.row, b.next);
    }
    return result;
}

int64_t grainLevel(const std::array<int64_t, 256>& histogram) {
    int64_t total = 0;
    for (int64_t count : histogram) total += count;
    // Grain is the level that the calmest tenth of the blocks stays within. With 1000 blocks the
    // threshold is 100; bins holding 60, 30 and 50 pass it at bin 2, giving 0.5 level or 512,000
    // units. An empty histogram never passes it and yields 0.
    const auto threshold = static_cast<int64_t>(static_cast<double>(total) * grainQuantile);
    int64_t running = 0;
    for (size_t b = 0; b < histogram.size(); ++b) {
        running += histogram[b];
        if (running > threshold)
            return static_cast<int64_t>(std::min(static_cast<double>(b) * 0.25, grainCeiling) *
                                        static_cast<double>(tileUnitsPerLevel));
    }
    return 0;
}

bool isRetained(const Measure& before, const Measure& kept) {
    if (before.columns != kept.columns || before.luma.size() != kept.luma.size() ||
        before.colour.size() != kept.colour.size())
        return false;
    // A measure whose two tile lists differ in length breaks its own invariant: nothing to judge by.
    if (before.luma.size() != before.colour.size()) return false;
    // The kept part has its own grain level, so noise that survived in the candidate is not
    // counted as surviving detail.
    const int64_t grainLuma = grainLevel(before.lumaBlocks);
    const int64_t grainColour = grainLevel(before.colourBlocks);
    const int64_t keptGrainLuma = grainLevel(kept.lumaBlocks);
    const int64_t keptGrainColour = grainLevel(kept.colourBlocks);
    const auto margin = static_cast<int64_t>(floor * static_cast<double>(tileUnitsPerLevel));
    for (size_t t = 0; t < before.luma.size(); ++t) {
        const int64_t excessLuma = before.luma[t] - grainLuma;
        const int64_t excessColour = before.colour[t] - grainColour;
        int64_t excess, grain, keptExcess;
        // Each tile is judged by one channel only, the one that rises further above its grain; a
        // tie goes to luma.
        if (excessColour > std::max<int64_t>(excessLuma, 0)) {
            excess = excessColour;
            grain = grainColour;
            keptExcess = kept.colour[t] - keptGrainColour;
        } else {
            excess = std::max<int64_t>(excessLuma, 0);
            grain = grainLuma;
            keptExcess = kept.luma[t] - keptGrainLuma;
        }
        // A tile counts only if its detail reaches twice the grain plus 3 levels. With grain at
        // 512,000 that is 4,096,000 units, an excess of 3,584,000, of which 60 percent, or
        // 2,150,400, must survive. One failing tile rejects the whole candidate.
        if (excess < grain + margin) continue;
        if (static_cast<double>(std::max<int64_t>(keptExcess, 0)) < retention * static_cast<double>(excess))
            return false;
    }
    return true;
}

}  // namespace zendry::finedetail
