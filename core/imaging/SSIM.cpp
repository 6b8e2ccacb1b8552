/*
 * Measures how close a candidate raster is to a reference by structural similarity under an
 * 11-pixel Gaussian filter. The entry points check the raster sizes, take the caller's windows or
 * tile the frame, and give each pair of window and colour channel to its own parallel task. A task
 * streams its window row by row through a ring of filtered rows and returns undivided sums.
 * Division by the number of positions comes last, so sums of channels and windows can be added
 * first.
 */
#include "core/imaging/SSIM.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/ZendryError.hpp"
#include "platform/dispatch/ParallelLoop.hpp"

namespace zendry::ssim {
namespace {

constexpr double kC1 = 6.5025;   // (0.01 × 255)²
constexpr double kC2 = 58.5225;  // (0.03 × 255)²
// The buffer layout in scoreChannel follows from this and kQuantities, while taskDoubles in the
// header holds the result as plain numbers: 5 rows of W and 55 + 5 + 3 rows of W − 10 make 68W −
// 630. Changing either constant means changing taskDoubles too.
constexpr int64_t kTaps = 11;
constexpr int64_t kReach = kTaps / 2;
constexpr int64_t kTile = 1024;
constexpr int64_t kShortestLastTile = 256;
constexpr int kQuantities = 5;  // a, b, a², b², ab

using Weights = std::array<double, kTaps>;

const Weights& weights() {
    // A function-local static is initialised once, thread-safely, on first use.
    static const Weights shared = [] {
        Weights w{};
        double sum = 0;
        for (int64_t k = -kReach; k <= kReach; ++k) {
            // A Gaussian with a standard deviation of 1.5, since 2 × 1.5² is 4.5. Adding kReach
            // moves k from −5…5 to the indices 0…10.
            w[size_t(k + kReach)] = std::exp(-double(k * k) / 4.5);
            sum += w[size_t(k + kReach)];
        }
        // Weights that add up to 1 leave a flat area at its own level after filtering.
        for (double& v : w) v /= sum;
        return w;
    }();
    return shared;
}

// Totals over scored positions, with pixels as their count. Adding two of these weights each by
// its number of positions, which adding finished scores would not do.
struct ChannelSums {
    double ssim = 0;
    double lowFrequency = 0;
    double deficit4 = 0;
    double pixels = 0;

    ChannelSums& operator+=(const ChannelSums& other) {
        ssim += other.ssim;
        lowFrequency += other.lowFrequency;
        deficit4 += other.deficit4;
        pixels += other.pixels;
        return *this;
    }
};

// The fourth power lets rare bad positions show: if one position in 10,000 has a deficit of 1 and
// the rest have 0, the mean is 0.9999 but worstRegions is 1 − 0.0001^¼ = 0.9. Zero pixels divide 0
// by 0 and give not-a-number.
Score pooled(const ChannelSums& sums) {
    return Score{sums.ssim / sums.pixels, sums.lowFrequency / sums.pixels,
                 1.0 - std::pow(sums.deficit4 / sums.pixels, 0.25)};
}

// out[x] = Σ w[k]·in[x + k] for the n positions where the whole filter fits.
[[gnu::always_inline]] inline void filterRow(const double* __restrict in, double* __restrict out, int64_t n, const Weights& w) {
    for (int64_t x = 0; x < n; ++x) out[x] = w[0] * in[x];
    // With the taps outside and the positions inside, each inner pass updates independent elements
    // and suits vector instructions. Reading in + k stays within the row because n is the row's
    // width less 10.
    for (int64_t k = 1; k < kTaps; ++k) {
        const double wk = w[size_t(k)];
        const double* __restrict shifted = in + k;
        for (int64_t x = 0; x < n; ++x) out[x] += wk * shifted[x];
    }
}

// Scores one channel of one window; working memory is taskDoubles(window.width), whatever its height.
// Built twice, for processors with 256-bit vectors and for the x86-64 baseline, and chosen at load
// time; contraction into fused multiply-adds is off for this file, so both give the same sums.
[[gnu::target_clones("arch=x86-64-v3", "default")]] ChannelSums scoreChannel(const uint8_t* reference, const uint8_t* candidate, int64_t rasterWidth,
                         const Window& window, int channel) {
    const Weights& w = weights();
    const int64_t W = window.width;
    const int64_t n = W - (kTaps - 1);
    const auto memory = std::make_unique<double[]>(size_t(taskDoubles(W)));
    double* input[kQuantities];
    double* ring[kQuantities][kTaps];
    double* filtered[kQuantities];
    double* cursor = memory.get();
    for (auto& row : input) row = cursor, cursor += W;
    for (auto& quantity : ring)
        for (auto& row : quantity) row = cursor, cursor += n;
    for (auto& row : filtered) row = cursor, cursor += n;
    double* ssimSum = cursor;
    double* lowSum = cursor + n;
    double* deficitSum = cursor + 2 * n;

    const size_t stride = size_t(rasterWidth) * 4;
    for (int64_t row = 0; row < window.height; ++row) {
        // Pixels are four bytes apart, so starting at the channel's byte and stepping by 4 stays
        // in that channel.
        const size_t offset = size_t(window.y + row) * stride + size_t(window.x) * 4 + size_t(channel);
        const uint8_t* __restrict ra = reference + offset;
        const uint8_t* __restrict rb = candidate + offset;
        double* __restrict a = input[0];
        double* __restrict b = input[1];
        double* __restrict aa = input[2];
        double* __restrict bb = input[3];
        double* __restrict ab = input[4];
        for (int64_t x = 0; x < W; ++x) {
            a[x] = double(ra[4 * x]);
            b[x] = double(rb[4 * x]);
        }
        for (int64_t x = 0; x < W; ++x) {
            aa[x] = a[x] * a[x];
            bb[x] = b[x] * b[x];
            ab[x] = a[x] * b[x];
        }
        // Row 11 overwrites slot 0, whose row 0 has just left the filter's reach; the oldest row
        // is then row 1, in slot 1.
        const int64_t slot = row % kTaps;
        // The two-dimensional filter is split into a horizontal pass here and a vertical pass over
        // the ring below, which takes 11 + 11 products per position instead of 121.
        for (int q = 0; q < kQuantities; ++q) filterRow(input[q], ring[q][slot], n, w);
        // The first ten rows only fill the ring, so a window of height 11 yields one scored row.
        if (row < kTaps - 1) continue;

        // The ring's oldest row is the one after the newest; it takes the first weight.
        for (int q = 0; q < kQuantities; ++q) {
            double* __restrict out = filtered[q];
            const double* __restrict oldest = ring[q][(slot + 1) % kTaps];
            for (int64_t x = 0; x < n; ++x) out[x] = w[0] * oldest[x];
            for (int64_t k = 1; k < kTaps; ++k) {
                const double wk = w[size_t(k)];
                const double* __restrict r = ring[q][(slot + 1 + k) % kTaps];
                for (int64_t x = 0; x < n; ++x) out[x] += wk * r[x];
            }
        }
        const double* __restrict ma = filtered[0];
        const double* __restrict mb = filtered[1];
        const double* __restrict eaa = filtered[2];
        const double* __restrict ebb = filtered[3];
        const double* __restrict eab = filtered[4];
        double* __restrict ss = ssimSum;
        double* __restrict ls = lowSum;
        double* __restrict ds = deficitSum;
        const bool first = row == kTaps - 1;
        for (int64_t x = 0; x < n; ++x) {
            const double mab = ma[x] * mb[x];
            const double squares = ma[x] * ma[x] + mb[x] * mb[x];
            // The mean of the products less the product of the means is the covariance; the next
            // line gets the sum of both variances the same way.
            const double covariance = eab[x] - mab;
            const double variances = eaa[x] + ebb[x] - squares;
            // Flat areas of 100 and 110 have no variance or covariance, so the second factors
            // cancel and leave 22006.5 / 22106.5, about 0.9955. The constants also keep the
            // division defined where both areas are black.
            const double value = ((2 * mab + kC1) * (2 * covariance + kC2)) / ((squares + kC1) * (variances + kC2));
            // Rounding can lift the value just above 1, which must not count as a deficit once
            // raised to an even power.
            const double d = std::max(1.0 - value, 0.0);
            const double d2 = d * d;
            const double diff = ma[x] - mb[x];
            // Per-position running sums keep the row loop free of serial additions.
            ss[x] = (first ? 0.0 : ss[x]) + value;
            ds[x] = (first ? 0.0 : ds[x]) + d2 * d2;
            ls[x] = (first ? 0.0 : ls[x]) + diff * diff;
        }
    }
    ChannelSums sums;
    for (int64_t x = 0; x < n; ++x) {
        sums.ssim += ssimSum[x];
        sums.lowFrequency += lowSum[x];
        sums.deficit4 += deficitSum[x];
    }
    // Must equal the number of positions added above, because pooled divides by it.
    sums.pixels = double(n) * double(window.height - (kTaps - 1));
    return sums;
}

bool rasterFits(std::span<const uint8_t> raster, int64_t width, int64_t height) {
    if (width < 0 || height < 0) return false;
    int64_t pixels = 0;
    int64_t bytes = 0;
    // The sizes come from the caller, so an overflowing product is refused before it can be
    // compared with the raster's length.
    if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, int64_t(4), &bytes))
        return false;
    return uint64_t(bytes) == raster.size();
}

bool windowFits(const Window& window, int64_t width, int64_t height) {
    if (window.width < kTaps || window.height < kTaps || window.x < 0 || window.y < 0) return false;
    // Subtracting from the frame's side, rather than adding to x or y, cannot overflow for a huge
    // offset.
    return window.x <= width - window.width && window.y <= height - window.height;
}

// The sums of every (window, channel) pair, window-major; nothing when an input is unusable.
std::optional<std::vector<ChannelSums>> channelSums(std::span<const uint8_t> reference,
                                                   std::span<const uint8_t> candidate, int64_t width,
                                                   int64_t height, const std::vector<Window>& windows) {
    // All windows are checked before any task starts, since scoreChannel reads the rasters without
    // bounds checks of its own.
    for (const Window& window : windows)
        if (!windowFits(window, width, height)) return std::nullopt;
    // Builds the shared weights up front, so that no parallel task has to wait for their
    // initialisation.
    weights();
    std::vector<ChannelSums> slots(windows.size() * 3);
    // Each task writes only its own slot, so no lock is needed, and later additions follow slot
    // order whatever order the tasks finish in. Index 7 is window 2, channel 1; the remainder by 3
    // never selects alpha.
    platform::parallelFor(slots.size(), [&](size_t i) {
        slots[i] = scoreChannel(reference.data(), candidate.data(), width, windows[i / 3], int(i % 3));
    });
    return slots;
}

// Splits one side into spans that overlap by ten pixels. A length of 2100 starts at 0, 1024 and
// 2048, drops the last start because only 52 pixels remain, and gives 0–1029 and 1019–2100. Their
// filter centres run over 5–1023 and 1024–2094, with no gap or repeat.
std::vector<std::pair<int64_t, int64_t>> axisSpans(int64_t length) {
    std::vector<int64_t> starts;
    for (int64_t p = 0; p < length; p += kTile) starts.push_back(p);
    // The dropped tile's pixels go to the one before it. A sole start is kept, so a side shorter
    // than 256 still gets a span.
    if (starts.size() >= 2 && length - starts.back() < kShortestLastTile) starts.pop_back();
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (size_t i = 0; i < starts.size(); ++i) {
        const int64_t begin = std::max<int64_t>(starts[i] - kReach, 0);
        const int64_t end = i + 1 < starts.size() ? std::min(starts[i + 1] + kReach, length) : length;
        spans.emplace_back(begin, end);
    }
    return spans;
}

}  // namespace

std::string Score::toJson() const {
    // A not-a-number field is written as null, which fromJson then rejects.
    return nlohmann::json{{"mean", mean}, {"lowFrequencyError", lowFrequencyError}, {"worstRegions", worstRegions}}
        .dump();
}

Score Score::fromJson(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value. That is not an object,
    // so the first lookup throws the same ZendryError as a missing or non-numeric field.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    const auto number = [&](const char* key) {
        if (!json.is_object() || !json.contains(key) || !json[key].is_number())
            throw ZendryError("The data couldn’t be read because it isn’t in the correct format.");
        return json[key].get<double>();
    };
    return Score{number("mean"), number("lowFrequencyError"), number("worstRegions")};
}

std::optional<std::vector<Score>> scores(std::span<const uint8_t> reference, std::span<const uint8_t> candidate,
                                         int64_t width, int64_t height,
                                         const std::optional<std::vector<Window>>& windows) {
    if (!rasterFits(reference, width, height) || !rasterFits(candidate, width, height)) return std::nullopt;
    const std::vector<Window> chosen = windows ? *windows : frameTiles(width, height);
    const auto slots = channelSums(reference, candidate, width, height, chosen);
    if (!slots) return std::nullopt;
    std::vector<Score> result;
    for (size_t i = 0; i < chosen.size(); ++i) {
        // Slots are window-major, so a window's three channels sit side by side.
        ChannelSums sums = (*slots)[3 * i];
        sums += (*slots)[3 * i + 1];
        sums += (*slots)[3 * i + 2];
        result.push_back(pooled(sums));
    }
    return result;
}

std::optional<Score> score(std::span<const uint8_t> reference, std::span<const uint8_t> candidate, int64_t width,
                           int64_t height, const std::optional<std::vector<Window>>& windows) {
    if (!rasterFits(reference, width, height) || !rasterFits(candidate, width, height)) return std::nullopt;
    const std::vector<Window> chosen = windows ? *windows : frameTiles(width, height);
    const auto slots = channelSums(reference, candidate, width, height, chosen);
    if (!slots) return std::nullopt;
    // Pooling all slots at once makes larger windows weigh more, and pixels shared by
    // caller-supplied windows can count more than once.
    ChannelSums total;
    for (const ChannelSums& sums : *slots) total += sums;
    return pooled(total);
}

std::vector<Window> frameTiles(int64_t width, int64_t height) {
    std::vector<Window> tiles;
    const auto columns = axisSpans(width);
    for (const auto& [top, bottom] : axisSpans(height))
        for (const auto& [left, right] : columns) tiles.push_back(Window{left, top, right - left, bottom - top});
    return tiles;
}

std::optional<std::vector<Window>> sampleWindows(int64_t width, int64_t height) {
    if (width < kTile || height < kTile) return std::nullopt;
    int64_t pixels = 0;
    // A product that overflows is certainly above the limit, so such a frame still gets its
    // windows.
    if (!__builtin_mul_overflow(width, height, &pixels) && pixels <= 3072 * 3072) return std::nullopt;
    const auto positions = [](int64_t length) {
        const int64_t room = length - kTile;
        // Offsets are rounded down to multiples of 16. A height of 3000 leaves room for 1976 and
        // gives 0, 976 and 1968, so the last window ends at row 2992 and overlaps the middle one.
        return std::array<int64_t, 3>{0, room / 2 / 16 * 16, room / 16 * 16};
    };
    std::vector<Window> windows;
    for (int64_t y : positions(height))
        for (int64_t x : positions(width)) windows.push_back(Window{x, y, kTile, kTile});
    return windows;
}

}  // namespace zendry::ssim
