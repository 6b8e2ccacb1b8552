/*
 * Reduces an image to a small palette and one index per pixel. quantize first tries exactPalette,
 * which succeeds when the image has few enough distinct colours. Otherwise sampleColours gathers
 * weighted records from one pixel per run, paletteTarget sets the number of entries, seedPalette
 * splits the records into boxes, and refinePalette improves the box means by k-means.
 * protectColors and ditheredMapping then finish the palette and write the indices. The order
 * matters: the records feed each step up to protection, and the transparent entry is added only
 * after the steps that move entries.
 */
#include "palette/PaletteSearch.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "palette/KdTree.hpp"
#include "palette/PaletteFinish.hpp"

namespace zendry::palette {

namespace {

// 1024 slots for at most 256 colours, as many as a byte index can tell apart: the table stays at
// most a quarter full, so a probe is sure to meet an empty slot.
constexpr int kExactSlotBits = 10;
constexpr int kPrefetchAhead = 12;
constexpr int kSampleSlotBits = 21;

// Clamped to 0...255 and rounded to the nearest integer, halves to even.
uint8_t channelByte(double v) { return static_cast<uint8_t>(std::nearbyint(std::clamp(v, 0.0, 255.0))); }

// calloc'd memory: the kernel hands out zero pages lazily, so a large sparse table costs only what it touches.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Reflects a coordinate at the borders with the edge pixel repeated: for size 4, -1 becomes 0, -2
// becomes 1 and 5 becomes 2. The loop serves sizes smaller than the window, where one reflection
// can land beyond the other edge: for size 1, -2 becomes 1 and then 0. The size must be positive.
int mirrored(int c, int size) {
    while (c < 0 || c >= size) {
        if (c < 0) c = -c - 1;
        if (c >= size) c = 2 * size - 1 - c;
    }
    return c;
}

// Flatness weights of the 5 × 5 neighbourhood around (x, y): colours in busy areas count for less.
std::pair<float, float> flatnessWeights(const RgbaImage& image, int x, int y) {
    const int w = image.width;
    const int h = image.height;
    int64_t sum[3] = {0, 0, 0};
    int64_t squares[3] = {0, 0, 0};
    int columns[5];
    for (int dx = -2; dx <= 2; ++dx) columns[dx + 2] = mirrored(x + dx, w);
    for (int dy = -2; dy <= 2; ++dy) {
        const uint8_t* row = image.pixels + static_cast<int64_t>(mirrored(y + dy, h)) * w * 4;
        for (int column : columns) {
            const uint8_t* p = row + static_cast<int64_t>(column) * 4;
            for (int c = 0; c < 3; ++c) {
                sum[c] += p[c];
                squares[c] += int64_t{p[c]} * p[c];
            }
        }
    }
    float variance[3];
    for (int c = 0; c < 3; ++c) {
        const double mean = static_cast<double>(sum[c]) / 25.0;
        // Mean of squares minus square of the mean; rounding can bring this slightly below zero,
        // hence the floor.
        variance[c] = static_cast<float>(std::max(static_cast<double>(squares[c]) / 25.0 - mean * mean, 0.0));
    }
    // The added 36 keeps the weights finite where the variance is 0. A perfectly flat area gets w1
    // = 1/36 and w2 = 1/6, the largest values possible; w1 falls off faster than w2 as the
    // variance grows.
    const float w1 =
        (1.0f / (variance[0] + 36.0f) + 1.0f / (variance[1] + 36.0f) + 1.0f / (variance[2] + 36.0f)) / 3.0f;
    const float w2 = 1.0f / std::sqrt((variance[0] + variance[1] + variance[2]) / 3.0f + 36.0f);
    return {w1, w2};
}

ColourRecord newRecord(const uint8_t* p, uint32_t key) {
    ColourRecord r;
    const Rgba c{p[0], p[1], p[2], p[3]};
    const auto lab = labDouble(c);
    // The factors act squared in the box split's errors: a Lab difference counts 4 times and an
    // alpha difference 16 times. Code that needs the plain values must divide by 2 or 4 again.
    // Weights and pixel count stay 0 here; sampleColours adds them up.
    r.fields = {double(p[0]), double(p[1]), double(p[2]), 2 * lab[0], 2 * lab[1], 2 * lab[2], 4.0 * p[3]};
    r.feature = features(p[0], p[1], p[2], p[3]);
    r.key = key;
    return r;
}

// Order-preserving integer form of a split value, so that sorting compares plain integers.
uint64_t sortable(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v + 0.0);  // −0 becomes +0, as == sees them
    // Setting the sign bit puts the positive values above all negative ones. Inverting the
    // negative ones reverses their order, since -2 has larger raw bits than -1 but must sort
    // first.
    return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

// Weighted sums of a set of records over the first `axes` fields.
struct BoxSums {
    double weight = 0;
    double squares = 0;
    std::array<double, 7> sum{};

    // `squares` gathers the weighted squared length of each record, which together with the sums
    // is enough to get the error later without a second walk.
    void add(const ColourRecord& r, int axes) {
        const double w = r.boxWeight;
        weight += w;
        double s = 0;
        for (int d = 0; d < axes; ++d) {
            sum[d] += w * r.fields[d];
            s += r.fields[d] * r.fields[d];
        }
        squares += w * s;
    }

    // Weighted squared error around the mean, as the sum of w·x² less (sum of w·x)² / weight. Two
    // records of weight 1 with values 0 and 4 on one axis give 16 - 16 / 2 = 8, the same as 2² +
    // 2² around their mean 2.
    double sse(int axes) const {
        if (!(weight > 0)) return 0;
        double norm = 0;
        for (int d = 0; d < axes; ++d) norm += sum[d] * sum[d];
        return std::max(squares - norm / weight, 0.0);
    }
};

// A range [start, end) of the order arrays in seedPalette. `creation` numbers the boxes as splits
// make them and fixes the order of the palette entries at the end.
struct Box {
    int start = 0;
    int end = 0;
    double sse = 0;
    uint32_t creation = 0;
    int ownAxis = -1;  // the order the box's records were last sorted in (−1: record order)
};

}  // namespace

// A fixed mixing of the number's bits with wrapping unsigned arithmetic, so equal inputs give
// equal results on each run.
uint64_t splitMix64(uint64_t state) {
    uint64_t z = state + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

SamplePlan SamplePlan::forPixels(int64_t pixels) {
    SamplePlan plan;
    // Both divisions round up. With 10 pixels and a limit of 4 samples the stride is 13 / 4 = 3
    // and the count 12 / 3 = 4, for runs of 3, 3, 3 and 1 pixels. No pixels give stride 1 and
    // count 0.
    plan.stride = std::max<int64_t>(1, (pixels + kMaxSamples - 1) / kMaxSamples);
    plan.count = (pixels + plan.stride - 1) / plan.stride;
    return plan;
}

int64_t SamplePlan::length(int64_t i, int64_t pixels) const { return std::min(stride, pixels - i * stride); }

// Picks one pixel inside run i by hash rather than at a fixed offset, which could fall in step
// with a regular pattern. `i` must be below `count`: only then is the length at least 1 and the
// remainder defined.
int64_t SamplePlan::pixel(int64_t i, int64_t pixels) const {
    const uint64_t len = static_cast<uint64_t>(length(i, pixels));
    return i * stride + static_cast<int64_t>(splitMix64(static_cast<uint64_t>(i)) % len);
}

// Gives each distinct colour an entry in first-met order. It returns nothing as soon as one colour
// too many turns up; palette and indices are then partly written, and the caller must fill them
// anew. Alpha-0 pixels with different colour bytes count as different colours, because the key
// holds all four bytes.
std::optional<int> exactPalette(const RgbaImage& image, std::span<uint8_t> indices, int colours, Palette& palette) {
    constexpr uint32_t slots = 1u << kExactSlotBits;
    // Holds the palette index + 1, so that 0 can mark an empty slot; the key cannot do that, since
    // 0 is the key of a real colour.
    std::array<uint16_t, slots> entry{};
    std::array<uint32_t, slots> keys{};
    int count = 0;
    const int64_t total = image.pixelCount();
    const uint8_t* p = image.pixels;
    uint32_t lastKey = 0;
    int lastIndex = -1;
    for (int64_t i = 0; i < total; ++i, p += 4) {
        const uint32_t key = colourKey(p);
        // Answers runs of equal pixels without a probe. The test on lastIndex is needed for the
        // first pixel, whose key may equal the initial 0.
        if (key == lastKey && lastIndex >= 0) {
            indices[static_cast<size_t>(i)] = static_cast<uint8_t>(lastIndex);
            continue;
        }
        uint32_t slot = goldenHash(key) >> (32 - kExactSlotBits);
        while (entry[slot] != 0 && keys[slot] != key) slot = (slot + 1) & (slots - 1);
        if (entry[slot] == 0) {
            if (count == colours) return std::nullopt;
            palette[static_cast<size_t>(count)] = {p[0], p[1], p[2], p[3]};
            keys[slot] = key;
            entry[slot] = static_cast<uint16_t>(++count);
        }
        lastKey = key;
        lastIndex = entry[slot] - 1;
        indices[static_cast<size_t>(i)] = static_cast<uint8_t>(lastIndex);
    }
    return count;
}

ColourRecords sampleColours(const RgbaImage& image) {
    const int64_t total = image.pixelCount();
    const SamplePlan plan = SamplePlan::forPixels(total);
    // At least four slots a sample keeps the probes short; a small image gets a table of its size rather than
    // 16 MiB that it would have to clear page by page. The records come in first-met order whatever the size.
    int slotBits = 4;
    while (slotBits < kSampleSlotBits && (int64_t{1} << slotBits) < plan.count * 4) ++slotBits;
    const uint32_t slots = 1u << slotBits;
    // Each slot: the colour key and the record number + 1 (0 = empty).
    std::unique_ptr<uint32_t[], FreeDeleter> table(
        static_cast<uint32_t*>(std::calloc(size_t{slots} * 2, sizeof(uint32_t))));
    if (!table) throw std::bad_alloc();
    ColourRecords records;
    records.reserve(static_cast<size_t>(plan.count));
    // The table is far larger than the caches: look up the slot of a sample some steps ahead early.
    constexpr int64_t kAhead = 16;
    // A ring of the pixel positions already picked, so that the early lookup and the real one need
    // only one call of plan.pixel for each sample.
    std::array<int64_t, kAhead> picks{};
    auto pickAhead = [&](int64_t i) {
        const int64_t at = plan.pixel(i, total);
        picks[static_cast<size_t>(i % kAhead)] = at;
        const uint32_t key = colourKey(image.pixels + at * 4);
        __builtin_prefetch(&table[(goldenHash(key) >> (32 - slotBits)) * 2]);
    };
    for (int64_t i = 0; i < std::min(kAhead, plan.count); ++i) pickAhead(i);
    for (int64_t i = 0; i < plan.count; ++i) {
        // Read before the next line, which stores the pick for i + 16 in this same place of the
        // ring.
        const int64_t at = picks[static_cast<size_t>(i % kAhead)];
        if (i + kAhead < plan.count) pickAhead(i + kAhead);
        const uint8_t* p = image.pixels + at * 4;
        // Samples with alpha 0 leave no record, so an image whose samples are all transparent
        // yields an empty list.
        if (p[3] == 0) continue;
        const uint32_t key = colourKey(p);
        uint32_t slot = goldenHash(key) >> (32 - slotBits);
        while (table[slot * 2 + 1] != 0 && table[slot * 2] != key) slot = (slot + 1) & (slots - 1);
        if (table[slot * 2 + 1] == 0) {
            records.push_back(newRecord(p, key));
            table[slot * 2] = key;
            table[slot * 2 + 1] = static_cast<uint32_t>(records.size());
        }
        ColourRecord& r = records[table[slot * 2 + 1] - 1];
        const int x = static_cast<int>(at % image.width);
        const int y = static_cast<int>(at / image.width);
        const auto [w1, w2] = flatnessWeights(image, x, y);
        // The sample stands for its whole run, so its weights count once per pixel of the run; the
        // last run may be shorter than the stride.
        const int64_t length = plan.length(i, total);
        r.boxWeight += static_cast<double>(w1) * static_cast<double>(length);
        r.clusterWeight += static_cast<double>(w2) * static_cast<double>(length);
        r.pixelCount += static_cast<uint32_t>(length);
    }
    return records;
}

int paletteTarget(const ColourRecords& records, int colours, bool transparent, int64_t pixels) {
    // Keeps one entry free for the transparent colour that quantize appends.
    int target = transparent ? colours - 1 : colours;
    if (target <= 64) return target;  // a small request keeps its own target: never more entries than asked
    std::vector<uint32_t> counts;
    counts.reserve(records.size());
    for (const ColourRecord& r : records) counts.push_back(r.pixelCount);
    const size_t top = std::min<size_t>(64, counts.size());
    // Brings the `top` largest counts to the front without sorting them. With 64 records or fewer
    // the position is the end and nothing needs to move.
    std::nth_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(top), counts.end(), std::greater<>());
    uint64_t sum = 0;
    for (size_t i = 0; i < top; ++i) sum += counts[i];
    // True when the commonest 64 colours stand for at least 60% of the pixels, in whole numbers:
    // for 1,000,000 pixels the sum must reach 600,000. The palette is then cut to 64 entries.
    if (5 * sum >= 3 * static_cast<uint64_t>(pixels)) target = 64;
    return target;
}

// Starts with one box of all records and keeps splitting the box with the greatest error until
// there are `target` boxes or nothing is left to split. Each box then becomes one entry, its
// weighted mean colour. A return of 0 means that no palette could be made.
int seedPalette(const ColourRecords& records, int target, int axes, Palette& palette) {
    const int n = static_cast<int>(records.size());
    if (n == 0) return 0;
    // Every box is one range [start, end) of each of these arrays: the record numbers sorted by one
    // field each (ties by colour key), plus record order for the first box. A split partitions each
    // array stably, so no box is ever sorted again.
    std::vector<std::vector<uint32_t>> order(static_cast<size_t>(axes) + 1);
    auto& recordOrder = order[static_cast<size_t>(axes)];
    recordOrder.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) recordOrder[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
    // Any order array holds a box's records within its range, but the sums are taken in the order
    // of the box's own axis, as the order of additions can change the rounding.
    auto listOf = [&](int axis) -> std::vector<uint32_t>& {
        return order[static_cast<size_t>(axis < 0 ? axes : axis)];
    };
    auto sseOf = [&](const Box& b) {
        BoxSums s;
        const auto& list = listOf(b.ownAxis);
        for (int i = b.start; i < b.end; ++i) s.add(records[list[static_cast<size_t>(i)]], axes);
        return s.sse(axes);
    };

    std::vector<Box> boxes;
    boxes.reserve(kMaxPaletteEntries);
    boxes.push_back(Box{0, n, 0, 0, -1});
    boxes[0].sse = sseOf(boxes[0]);

    // A single box needs no sorted arrays, and its record order is already filled.
    if (target >= 2) {
        struct Item {
            uint64_t value;
            uint32_t key;
            uint32_t record;
        };
        {
            std::vector<Item> items(static_cast<size_t>(n));
            for (int a = 0; a < axes; ++a) {
                for (int i = 0; i < n; ++i) {
                    const ColourRecord& r = records[static_cast<size_t>(i)];
                    items[static_cast<size_t>(i)] = {sortable(r.fields[static_cast<size_t>(a)]), r.key,
                                                     static_cast<uint32_t>(i)};
                }
                std::sort(items.begin(), items.end(), [](const Item& x, const Item& y) {
                    return x.value < y.value || (x.value == y.value && x.key < y.key);
                });
                auto& list = order[static_cast<size_t>(a)];
                list.resize(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) list[static_cast<size_t>(i)] = items[static_cast<size_t>(i)].record;
            }
        }
        std::vector<uint8_t> onLeft(static_cast<size_t>(n), 0);
        std::vector<uint32_t> scratch(static_cast<size_t>(n));
        uint32_t nextCreation = 1;

        while (static_cast<int>(boxes.size()) < target) {
            size_t chosen = 0;
            for (size_t b = 1; b < boxes.size(); ++b)
                if (boxes[b].sse > boxes[chosen].sse) chosen = b;
            Box& box = boxes[chosen];
            const int size = box.end - box.start;
            // The chosen box has the greatest error, so when that is 0 no other box is worth
            // splitting either, and fewer than `target` boxes remain.
            if (size < 2 || !(box.sse > 0)) break;

            BoxSums total;
            {
                const auto& own = listOf(box.ownAxis);
                for (int i = box.start; i < box.end; ++i) total.add(records[own[static_cast<size_t>(i)]], axes);
            }
            int bestAxis = -1;
            int bestPosition = 0;
            double bestScore = 0;
            for (int a = 0; a < axes; ++a) {
                const uint32_t* list = order[static_cast<size_t>(a)].data() + box.start;
                double leftWeight = 0;
                std::array<double, 7> leftSum{};
                for (int pos = 1; pos < size; ++pos) {
                    // The records lie in first-met order, not in this axis's order: fetch ahead.
                    if (pos + kPrefetchAhead < size) __builtin_prefetch(&records[list[pos + kPrefetchAhead]]);
                    const ColourRecord& before = records[list[pos - 1]];
                    const double w = before.boxWeight;
                    leftWeight += w;
                    for (int d = 0; d < axes; ++d)
                        leftSum[static_cast<size_t>(d)] += w * before.fields[static_cast<size_t>(d)];
                    // Records with the same value on this axis stay on one side, so a cut is
                    // scored only where the value changes. The left sums above must be updated
                    // before this skip, or later cuts would lack the record.
                    if (before.fields[static_cast<size_t>(a)] == records[list[pos]].fields[static_cast<size_t>(a)])
                        continue;
                    const double rightWeight = total.weight - leftWeight;
                    if (!(leftWeight > 0) || !(rightWeight > 0)) continue;
                    // The squares of the whole box are the same for each cut, so the largest score
                    // leaves the smallest error in the two halves. Values 0, 0 and 4 of weight 1
                    // cut before the 4 score 0 / 2 + 16 / 1 = 16, equal to the sum of squares, so
                    // no error is left.
                    double score = 0;
                    for (int d = 0; d < axes; ++d) {
                        const double l = leftSum[static_cast<size_t>(d)];
                        const double r = total.sum[static_cast<size_t>(d)] - l;
                        score += l * l / leftWeight + r * r / rightWeight;
                    }
                    // A strict comparison: among equal scores the lowest axis and then the
                    // earliest position wins.
                    if (bestAxis < 0 || score > bestScore) {
                        bestAxis = a;
                        bestPosition = pos;
                        bestScore = score;
                    }
                }
            }
            if (bestAxis < 0) {
                // No cut is possible, so the box is marked as finished; with its old error it
                // would be chosen again without end.
                box.sse = 0;
                continue;
            }
            const int cut = box.start + bestPosition;
            const auto& winning = order[static_cast<size_t>(bestAxis)];
            // The winning array is already divided at `cut`, being sorted by that axis. The marks
            // carry this division over to the other arrays by record number.
            for (int i = box.start; i < box.end; ++i) onLeft[winning[static_cast<size_t>(i)]] = i < cut ? 1 : 0;
            // Record order belongs to the first box only, so it is never partitioned.
            for (int a = 0; a < axes; ++a) {
                if (a == bestAxis) continue;
                auto& list = order[static_cast<size_t>(a)];
                int l = box.start;
                int r = 0;
                // Left records move down within the array and right ones wait in `scratch`. `l`
                // never passes `i`, so no unread record is overwritten, and both sides keep their
                // sorted order.
                for (int i = box.start; i < box.end; ++i) {
                    const uint32_t rec = list[static_cast<size_t>(i)];
                    if (onLeft[rec]) list[static_cast<size_t>(l++)] = rec;
                    else scratch[static_cast<size_t>(r++)] = rec;
                }
                std::copy(scratch.begin(), scratch.begin() + r, list.begin() + l);
            }
            // The left half reuses the old box's place and both halves get fresh numbers: the
            // first split makes 1 and 2, and splitting box 1 makes 3 and 4, which leaves the final
            // order 2, 3, 4.
            Box right{cut, box.end, 0, nextCreation + 1, bestAxis};
            box.end = cut;
            box.creation = nextCreation;
            box.ownAxis = bestAxis;
            nextCreation += 2;
            box.sse = sseOf(box);
            right.sse = sseOf(right);
            // Comes last because `box` refers into this vector, and growing it could leave the
            // reference dangling.
            boxes.push_back(right);
        }
    }

    std::sort(boxes.begin(), boxes.end(), [](const Box& x, const Box& y) { return x.creation < y.creation; });
    int k = 0;
    for (const Box& b : boxes) {
        if (b.end <= b.start) return 0;
        double weight = 0;
        std::array<double, 4> sum{};
        const auto& own = listOf(b.ownAxis);
        for (int i = b.start; i < b.end; ++i) {
            const ColourRecord& r = records[own[static_cast<size_t>(i)]];
            weight += r.boxWeight;
            sum[0] += r.boxWeight * r.fields[0];
            sum[1] += r.boxWeight * r.fields[1];
            sum[2] += r.boxWeight * r.fields[2];
            sum[3] += r.boxWeight * (r.fields[6] / 4);
        }
        if (!(weight > 0)) return 0;
        palette[static_cast<size_t>(k++)] = {channelByte(sum[0] / weight), channelByte(sum[1] / weight),
                                             channelByte(sum[2] / weight),
                                             axes == 7 ? channelByte(sum[3] / weight) : uint8_t{255}};
    }
    return k;
}

// Each pass assigns every record to its nearest entry and then moves the entries to the weighted
// means of their records. After the last pass `assignment` still refers to the entries before
// their final move, so it serves as a set of hints and not as the exact mapping.
void refinePalette(const ColourRecords& records, Palette& palette, int k, int axes, std::vector<uint8_t>& assignment) {
    KdTree tree(axes);
    assignment.assign(records.size(), 0);
    for (int pass = 0; pass < kKMeansPasses; ++pass) {
        tree.rebuild(palette, k);
        std::array<double, kMaxPaletteEntries> totals{};
        std::array<std::array<double, 4>, kMaxPaletteEntries> sums{};
        for (size_t i = 0; i < records.size(); ++i) {
            const ColourRecord& r = records[i];
            // The first pass has no earlier answers to start from; later ones use the record's
            // previous entry, which is often still the nearest.
            const int j = pass == 0 ? tree.nearest(r.feature.data()) : tree.nearest(r.feature.data(), assignment[i]);
            assignment[i] = static_cast<uint8_t>(j);
            const double w = r.clusterWeight;
            totals[static_cast<size_t>(j)] += w;
            auto& s = sums[static_cast<size_t>(j)];
            s[0] += w * r.fields[0];
            s[1] += w * r.fields[1];
            s[2] += w * r.fields[2];
            s[3] += w * (r.fields[6] / 4);
        }
        for (int j = 0; j < k; ++j) {
            const double t = totals[static_cast<size_t>(j)];
            // An entry that drew no weight keeps its colour, as there is no mean to move it to.
            if (!(t > 0)) continue;
            const auto& s = sums[static_cast<size_t>(j)];
            Rgba& e = palette[static_cast<size_t>(j)];
            e[0] = channelByte(s[0] / t);
            e[1] = channelByte(s[1] / t);
            e[2] = channelByte(s[2] / t);
            if (axes == 7) e[3] = channelByte(s[3] / t);
        }
    }
}

// Returns the entry count and whether the palette is exact. When nothing visible was sampled, no
// seed palette came out or memory ran out, the result is a default Quantized, and palette and
// indices may hold partial data.
Quantized quantize(const RgbaImage& image, std::span<uint8_t> indices, int colours, Palette& palette, bool transparent,
                   int axes) {
    if (auto exact = exactPalette(image, indices, colours, palette)) return {*exact, true};
    try {
        ColourRecords records = sampleColours(image);
        if (records.empty()) return {};
        const int target = paletteTarget(records, colours, transparent, image.pixelCount());
        int k = 0;
        // With no more records than entries, each sampled colour gets its own entry and no split
        // is needed.
        if (static_cast<int>(records.size()) <= target) {
            for (const ColourRecord& r : records) {
                palette[static_cast<size_t>(k++)] = {static_cast<uint8_t>(r.fields[0]),
                                                     static_cast<uint8_t>(r.fields[1]),
                                                     static_cast<uint8_t>(r.fields[2]),
                                                     axes == 7 ? static_cast<uint8_t>(r.fields[6] / 4) : uint8_t{255}};
            }
        } else {
            k = seedPalette(records, target, axes, palette);
            if (k < 1) return {};
        }
        std::vector<uint8_t> assignment;
        refinePalette(records, palette, k, axes, assignment);
        protectColors(records, palette, k, axes, assignment);
        // The records are no longer needed, so their memory is released before the mapping.
        records = ColourRecords();
        int transparentIndex = 0;
        if (transparent) {
            // There is room for this entry because paletteTarget left one free. Adding it after
            // refinement and protection keeps those steps from moving it.
            palette[static_cast<size_t>(k)] = {0, 0, 0, 0};
            transparentIndex = k++;
        }
        KdTree tree(axes);
        // Needed because protection may have replaced entries and the transparent one is new;
        // ditheredMapping reads entries by the tree's indices.
        tree.rebuild(palette, k);
        ditheredMapping(image, palette, tree, transparentIndex, indices);
        return {k, false};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace zendry::palette
