/*
 * Does the last steps on a palette of k entries: moves up to two of them onto sampled colours that
 * the palette misses badly, maps the image's pixels to entries with error diffusion, and measures
 * how far a mapped image lies from its source. protectColors changes the palette in place, so a
 * KdTree built earlier no longer fits and must be rebuilt before ditheredMapping runs. Protection
 * measures distances in Lab as doubles, while the entry for a record or pixel is chosen through
 * the tree's float features.
 */
#include "palette/PaletteFinish.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zendry::palette {

namespace {

using Lab = std::array<double, 3>;

double labDistance(const Lab& x, const Lab& y) {
    const double dl = x[0] - y[0];
    const double da = x[1] - y[1];
    const double db = x[2] - y[2];
    return dl * dl + da * da + db * db;
}

// Undoes the factor 2 in fields 3 to 5, so that the result compares directly with labDouble of an
// entry.
Lab recordLab(const ColourRecord& r) { return {r.fields[3] / 2, r.fields[4] / 2, r.fields[5] / 2}; }

struct Farthest {
    int record = -1;
    double distance = -1;
};

// The sampled colour that lies farthest from its nearest entry; ties go to the smaller colour key.
Farthest farthestColour(const ColourRecords& records, const std::array<Lab, kMaxPaletteEntries>& lab, int k,
                        std::span<const uint8_t> hints) {
    Farthest best;
    for (size_t i = 0; i < records.size(); ++i) {
        const Lab q = recordLab(records[i]);
        // Any entry's distance bounds the nearest one from above: a colour already nearer to its hint than
        // the current best cannot win, so the full scan is skipped for it.
        if (best.record >= 0 && labDistance(q, lab[hints[i]]) < best.distance) continue;
        double nearest = std::numeric_limits<double>::infinity();
        for (int j = 0; j < k; ++j) nearest = std::min(nearest, labDistance(q, lab[static_cast<size_t>(j)]));
        if (best.record < 0 || nearest > best.distance ||
            (nearest == best.distance && records[i].key < records[static_cast<size_t>(best.record)].key)) {
            best.record = static_cast<int>(i);
            best.distance = nearest;
        }
    }
    return best;
}

}  // namespace

// Each pass finds the worst-served colour, counts the image pixels each entry serves, and gives
// the cheapest entry to that colour. The hints may go stale as entries move, but they remain valid
// indices, which is enough for both searches.
void protectColors(const ColourRecords& records, Palette& palette, int k, int axes, std::span<const uint8_t> hints) {
    if (k < 3 || records.empty()) return;
    std::array<Lab, kMaxPaletteEntries> lab{};
    auto computeLab = [&] {
        for (int j = 0; j < k; ++j) lab[static_cast<size_t>(j)] = labDouble(palette[static_cast<size_t>(j)]);
    };
    computeLab();
    Farthest far = farthestColour(records, lab, k, hints);
    // The threshold only decides whether the work starts: 650.25 is 25.5 squared, so a farthest
    // colour at Lab distance 25.5 or less leaves the palette as it is.
    if (far.distance <= kProtectionThreshold) return;

    std::array<bool, kMaxPaletteEntries> isProtected{};
    KdTree tree(axes);
    for (int pass = 0; pass < kMaxProtectedEntries; ++pass) {
        if (pass > 0) far = farthestColour(records, lab, k, hints);  // against the changed palette, no threshold
        tree.rebuild(palette, k);
        std::array<uint64_t, kMaxPaletteEntries> usage{};
        for (size_t i = 0; i < records.size(); ++i)
            usage[static_cast<size_t>(tree.nearest(records[i].feature.data(), hints[i]))] += records[i].pixelCount;
        computeLab();
        int chosen = -1;
        double chosenCost = 0;
        for (int j = 0; j < k; ++j) {
            if (isProtected[static_cast<size_t>(j)]) continue;
            double nearestOther = std::numeric_limits<double>::infinity();
            for (int i = 0; i < k; ++i)
                if (i != j)
                    nearestOther =
                        std::min(nearestOther, labDistance(lab[static_cast<size_t>(j)], lab[static_cast<size_t>(i)]));
            // Estimates the harm of giving up entry j: its pixels times the squared distance to
            // the entry that would take over. Distance 4 and 100 pixels cost 400; an unused entry
            // or an exact duplicate costs 0. Equal costs keep the lower index.
            const double cost = nearestOther * static_cast<double>(usage[static_cast<size_t>(j)]);
            if (chosen < 0 || cost < chosenCost) {
                chosen = j;
                chosenCost = cost;
            }
        }
        if (chosen < 0) return;
        const ColourRecord& colour = records[static_cast<size_t>(far.record)];
        // The fields hold whole channel values and four times alpha, so the casts give back the
        // sampled bytes exactly.
        palette[static_cast<size_t>(chosen)] = {static_cast<uint8_t>(colour.fields[0]),
                                                static_cast<uint8_t>(colour.fields[1]),
                                                static_cast<uint8_t>(colour.fields[2]),
                                                axes == 7 ? static_cast<uint8_t>(colour.fields[6] / 4) : uint8_t{255}};
        // Keeps the second pass from overwriting the colour that the first one rescued.
        isProtected[static_cast<size_t>(chosen)] = true;
        // The next pass looks for its farthest colour before it calls computeLab, so the moved
        // entry must be renewed here, or the same colour would be found again.
        lab[static_cast<size_t>(chosen)] = labDouble(palette[static_cast<size_t>(chosen)]);
    }
}

PaletteError paletteError(const RgbaImage& image, std::span<const uint8_t> indices, const Palette& palette) {
    PaletteError result;
    const int64_t count = image.pixelCount();
    if (count == 0) return result;
    double colourError = 0;
    double weightSum = 0;
    uint64_t alphaSum = 0;
    const uint8_t* p = image.pixels;
    for (int64_t i = 0; i < count; ++i, p += 4) {
        const Rgba& e = palette[indices[static_cast<size_t>(i)]];
        const int alphaDifference = std::abs(int{p[3]} - int{e[3]});
        alphaSum += static_cast<uint64_t>(alphaDifference);
        result.alphaError = std::max(result.alphaError, alphaDifference);
        // Alpha-0 pixels count in the alpha figures but not in the colour error, as their colour
        // cannot be seen. An opaque pixel off by 6 in red adds 6 / 3 = 2 with weight 1; an exact
        // match at alpha 51 adds 0 with weight 0.2, which makes the mean 2 / 1.2, about 1.67.
        if (p[3] > 0) {
            const double w = p[3] / 255.0;
            colourError += w * std::abs(int{p[0]} - int{e[0]}) / 3 + w * std::abs(int{p[1]} - int{e[1]}) / 3 +
                           w * std::abs(int{p[2]} - int{e[2]}) / 3;
            weightSum += w;
        }
    }
    result.meanError = weightSum > 0 ? colourError / weightSum : 0;
    result.meanAlphaDifference = static_cast<double>(alphaSum) / static_cast<double>(count);
    return result;
}

void ditheredMapping(const RgbaImage& image, const Palette& palette, const KdTree& tree, int transparentIndex,
                     std::span<uint8_t> indices) {
    const int width = image.width;
    // One spare pixel at either end of a row takes the error pushed past the edges, so the loop
    // needs no test for the first and last column.
    const size_t rowValues = (static_cast<size_t>(width) + 2) * 3;
    std::vector<float> errors(rowValues * 2, 0.0f);
    int hint = 0;
    // No clamped channel equals -1, so the first visible pixel is sure to run a search.
    float last[3] = {-1, -1, -1};
    int lastAlpha = -1;
    for (int y = 0; y < image.height; ++y) {
        float* current = errors.data() + (y % 2) * rowValues;
        float* next = errors.data() + ((y + 1) % 2) * rowValues;
        // This buffer was the current row one step earlier; its used-up errors must go before new
        // ones are added.
        std::fill(next, next + rowValues, 0.0f);
        const uint8_t* p = image.pixels + static_cast<int64_t>(y) * width * 4;
        uint8_t* out = indices.data() + static_cast<int64_t>(y) * width;
        for (int x = 0; x < width; ++x, p += 4) {
            if (p[3] == 0) {
                // An alpha-0 pixel passes no error on, and what its neighbours left for it is
                // dropped.
                out[x] = static_cast<uint8_t>(transparentIndex);
                continue;
            }
            float* here = current + (x + 1) * 3;
            float v[3];
            for (int c = 0; c < 3; ++c) v[c] = std::clamp(static_cast<float>(p[c]) + here[c], 0.0f, 255.0f);
            // Flat areas repeat the same query exactly; its answer is the previous one.
            if (!(v[0] == last[0] && v[1] == last[1] && v[2] == last[2] && p[3] == lastAlpha)) {
                const Feature q = features(v[0], v[1], v[2], p[3]);
                hint = tree.nearest(q.data(), hint);
                std::copy(v, v + 3, last);
                lastAlpha = p[3];
            }
            out[x] = static_cast<uint8_t>(hint);
            const Rgba& e = palette[static_cast<size_t>(hint)];
            float* right = here + 3;
            float* below = next + (x + 1) * 3;
            for (int c = 0; c < 3; ++c) {
                // Only an eighth of the error is spread, in shares of 7, 3, 5 and 1 sixteenths. If
                // a channel wants 108 and the entry has 100, err is 1: the pixel to the right gets
                // 0.4375 and the three below get 0.1875, 0.3125 and 0.0625.
                const float err = (v[c] - static_cast<float>(e[c])) * 0.125f;
                right[c] += err * 7 * 0.0625f;
                below[c - 3] += err * 3 * 0.0625f;
                below[c] += err * 5 * 0.0625f;
                below[c + 3] += err * 0.0625f;
            }
        }
    }
}

}  // namespace zendry::palette
