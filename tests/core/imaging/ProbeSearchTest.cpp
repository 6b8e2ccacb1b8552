/*
 * Tests ProbeSearch, which bisects a quality range, encodes one trial file per quality it visits
 * and keeps only the file of the lightest passing trial. Trials supplies the callbacks the search
 * needs: the pass test, the time test and the trial itself, which writes a small file so that
 * clean-up can be seen in the folder. The tests compare the order of encoded qualities, the choice
 * and the files left behind. The last one runs the same search over real WebP round trips scored
 * with SSIM.
 */
#include "core/imaging/ProbeSearch.hpp"

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "QualityFixtures.hpp"

namespace zendry {
namespace {

namespace fs = std::filesystem;
using qualitytest::TempFolder;

// Trials that write a file per quality; a quality passes from `passFrom` on. A trial's score is one
// SSIM score whose mean is 1 for a pass and 0 for a failure.
struct Trials {
    const TempFolder& folder;
    int64_t passFrom = 0;
    // Heavier with quality by default, so the lowest passing quality is also the lightest; a test
    // can replace this to separate the two.
    std::function<int64_t(int64_t)> bytesOf = [](int64_t q) { return 1000 + q; };
    // Counts down once per trial, so 3 makes the third trial throw.
    std::optional<size_t> failOnTrial{};
    // The seconds handed to the time test, one entry per question.
    std::vector<double> fitsAsked{};

    // The callbacks in the returned search point at this object, so the Trials must outlive it and
    // must not move.
    ProbeSearch search(std::function<bool(double)> fits = [](double) { return true; }) {
        return ProbeSearch(
            [](const std::optional<std::vector<ssim::Score>>& score) { return score && (*score)[0].mean == 1.0; },
            [this, fits](double seconds) {
                fitsAsked.push_back(seconds);
                return fits(seconds);
            },
            [](double first) { return first * 2; },
            [this](int64_t q) {
                // Thrown before the file is written, so the failing trial adds nothing to the
                // folder.
                if (failOnTrial && --*failOnTrial == 0) throw std::runtime_error("encoder failed");
                const fs::path file = folder / ("trial-" + std::to_string(q));
                std::ofstream(file) << q;
                return Probe{q, std::vector<ssim::Score>{{q >= passFrom ? 1.0 : 0.0, 0, 0}}, bytesOf(q), file};
            });
    }
};

std::vector<std::string> filesIn(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.path)) names.push_back(e.path().filename().string());
    // Directory iteration has no set order, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProbeSearch, BisectsTowardsTheLowestPassingQuality) {
    const TempFolder folder;
    Trials trials{folder, 63};
    auto search = trials.search();
    const auto result = search.search({0, 100});
    // A failure moves the lower bound to just above the middle and a pass moves the upper bound to
    // just below it: 50 fails, leaving 51 to 100; 75 passes, leaving 51 to 74; 62 fails, leaving
    // 63 to 74; then 68, 65 and 63 pass and the range is empty.
    EXPECT_EQ(search.encoded(), (std::vector<int64_t>{50, 75, 62, 68, 65, 63}));
    ASSERT_TRUE(result.chosen);
    EXPECT_EQ(result.chosen->quality, 63);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"trial-63"});
    EXPECT_EQ(result.slowest, search.budget().slowest);
    EXPECT_FALSE(search.stopped());
    // The time test comes before every new trial only.
    EXPECT_EQ(trials.fitsAsked.size(), 6u);

    // A second search reuses the known trials and keeps the chosen file.
    EXPECT_EQ(search.search({0, 100}).chosen, result.chosen);
    EXPECT_EQ(search.encoded().size(), 6u);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"trial-63"});
}

TEST(ProbeSearch, StartingQualities) {
    // A given start is encoded first, even at 120, outside the range. In the last case 80 fails,
    // so 81 to 100 is bisected: 90 passes, then 85, 87, 88 and 89 fail, which leaves 90. The first
    // case stops at 80 though 40 would pass.
    struct Case {
        const char* what;
        int64_t passFrom;
        int64_t start;
        std::vector<int64_t> encoded;
        std::optional<int64_t> chosen;
    } cases[] = {
        {"a start that passes ends the search", 40, 80, {80}, 80},
        {"a failing start at the upper bound gives up", 200, 100, {100}, std::nullopt},
        {"a failing start outside the range gives up", 200, 120, {120}, std::nullopt},
        {"a failing start below the upper bound bisects above it", 90, 80, {80, 90, 85, 87, 88, 89}, 90},
    };
    for (const auto& c : cases) {
        const TempFolder folder;
        Trials trials{folder, c.passFrom};
        auto search = trials.search();
        const auto result = search.search({0, 100}, c.start);
        EXPECT_EQ(search.encoded(), c.encoded) << c.what;
        EXPECT_EQ(result.chosen ? std::optional(result.chosen->quality) : std::nullopt, c.chosen) << c.what;
        // Failed trials must leave no file, so the folder holds the chosen one or nothing.
        EXPECT_EQ(filesIn(folder), c.chosen ? std::vector<std::string>{"trial-" + std::to_string(*c.chosen)}
                                            : std::vector<std::string>{})
            << c.what;
    }
}

TEST(ProbeSearch, OneQualityRefusedTimeTiesAndFailures) {
    {
        const TempFolder folder;
        Trials trials{folder, 0};
        auto search = trials.search();
        EXPECT_EQ(search.search({5, 5}).chosen->quality, 5);
    }
    {
        const TempFolder folder;
        Trials trials{folder, 0};
        auto search = trials.search([](double) { return false; });
        const auto result = search.search({5, 5});
        EXPECT_TRUE(search.encoded().empty());
        EXPECT_TRUE(search.stopped());
        EXPECT_FALSE(result.chosen);
        EXPECT_EQ(result.slowest, 0);
        // Nothing has been timed before the first trial, so the question is asked with 0 seconds.
        EXPECT_EQ(trials.fitsAsked, std::vector<double>{0.0});
    }
    {
        const TempFolder folder;
        Trials trials{folder, 63};
        // The passing trials are 75, 68, 65 and 63. 75 and 68 are the lightest at 100 bytes each,
        // and the tie goes to the lower quality, even though 63 also passes.
        trials.bytesOf = [](int64_t q) -> int64_t { return q == 75 || q == 68 ? 100 : 1000 + q; };
        auto search = trials.search();
        EXPECT_EQ(search.search({0, 100}).chosen->quality, 68);
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{"trial-68"});
    }
    {
        const TempFolder folder;
        Trials trials{folder, 63};
        trials.failOnTrial = 3;
        auto search = trials.search();
        EXPECT_THROW(search.search({0, 100}), std::runtime_error);
        EXPECT_EQ(search.encoded(), (std::vector<int64_t>{50, 75}));
        // The third trial throws, and the files of the first two, 50 and 75, must be gone as well.
        EXPECT_TRUE(filesIn(folder).empty());
    }
}

TEST(ProbeSearch, PicksTheLowestPassingRealWebPQuality) {
    const TempFolder folder;
    const int64_t width = 160, height = 120;
    const auto source = qualitytest::texturedRaster(width, height, 11);
    qualitytest::writePPM(folder / "source.ppm", source, width, height);
    // Trials get their own folder, so the listing at the end is not mixed with the source image
    // and the tool logs.
    fs::create_directory(folder / "trials");
    const auto scoreOf = [&](const qualitytest::Raster& pixels) { return ssim::scores(source, pixels, width, height); };
    // The threshold is the score that quality 60 really reaches, so the range is sure to hold a
    // passing quality without a fixed number tied to one encoder build.
    const double threshold = (*scoreOf(qualitytest::webpRoundTrip(folder, folder / "source.ppm", 60).pixels))[0].mean;
    fs::remove(folder / "copy.webp");

    ProbeSearch search(
        [&](const std::optional<std::vector<ssim::Score>>& score) { return score && (*score)[0].mean >= threshold; },
        [](double) { return true; }, [](double first) { return first; },
        [&](int64_t q) {
            const std::string name = "trials/q" + std::to_string(q);
            const auto copy = qualitytest::webpRoundTrip(folder, folder / "source.ppm", int(q), name);
            return Probe{q, scoreOf(copy.pixels), copy.bytes, folder / (name + ".webp")};
        });
    const auto result = search.search({1, 100});
    ASSERT_TRUE(result.chosen);
    EXPECT_EQ(search.encoded().front(), 50);
    // The bisection saw the quality just below the choice fail.
    const auto below = search.byQuality().find(result.chosen->quality - 1);
    // Checked before it is dereferenced: the quality below the choice must have been tried, not
    // merely assumed to fail.
    ASSERT_NE(below, search.byQuality().end());
    EXPECT_LT((*below->second.score)[0].mean, threshold);
    // Real scores and sizes need not rise evenly, so this looks only at qualities that were tried:
    // those above the choice passed and are no lighter.
    for (const auto& [q, probe] : search.byQuality()) {
        if (q > result.chosen->quality) {
            EXPECT_GE((*probe.score)[0].mean, threshold) << q;
            EXPECT_GE(probe.bytes, result.chosen->bytes) << q;
        }
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder / "trials")) left.push_back(e.path().filename().string());
    // webpRoundTrip deletes its decoded copy, so only .webp files could remain, and the search
    // must have removed all but the chosen one.
    EXPECT_EQ(left, std::vector<std::string>{"q" + std::to_string(result.chosen->quality) + ".webp"});
}

}  // namespace
}  // namespace zendry
