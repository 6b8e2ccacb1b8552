#include "core/video/VideoProgress.hpp"

#include "core/video/VideoShare.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;

class VideoProgress : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zendry-progress-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
    }
    void TearDown() override { fs::remove_all(scratch_); }
    void put(const std::string& content) {
        std::ofstream(scratch_ / "progress", std::ios::binary | std::ios::trunc) << content;
    }
    fs::path scratch_;
};

TEST_F(VideoProgress, TextIsClampedToThreeDecimals) {
    const std::pair<double, const char*> cases[] = {
        {0.4567, "0.457\n"}, {-0.2, "0.000\n"}, {1.7, "1.000\n"}, {1, "1.000\n"}, {0, "0.000\n"},
        {0.0005, "0.001\n"}, {std::nan(""), "0.000\n"}, {std::numeric_limits<double>::infinity(), "1.000\n"},
    };
    for (const auto& [fraction, text] : cases) EXPECT_EQ(videoprogress::text(fraction), text) << fraction;
}

TEST_F(VideoProgress, ReadTakesOnlyAWholeNumberFromZeroToOne) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"0.457\n", 0.457},  {"  0.5\n\n", 0.5}, {"1", 1.0},          {"0", 0.0},         {"1.000\n", 1.0},
        {"+0.25", 0.25},     {"5e-1", 0.5},      {"0x0.8", 0.5},       {"1.2", std::nullopt}, {"-0.1", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt}, {"\n \t", std::nullopt}, {"0,5", std::nullopt},
        {"0.5 0.6", std::nullopt}, {"0.5x", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
        {"+-0.5", std::nullopt}, {"\xff\xfe", std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        put(content);
        EXPECT_EQ(videoprogress::read(scratch_), expected) << '"' << content << '"';
    }
    fs::remove(scratch_ / "progress");
    EXPECT_EQ(videoprogress::read(scratch_), std::nullopt);
    EXPECT_EQ(videoprogress::read(scratch_ / "missing"), std::nullopt);
    // Planted in place of the file: a FIFO is not waited on, a link is not followed.
    ASSERT_EQ(::mkfifo((scratch_ / "progress").c_str(), 0600), 0);
    EXPECT_EQ(videoprogress::read(scratch_), std::nullopt);
    fs::remove(scratch_ / "progress");
    std::ofstream(scratch_ / "elsewhere") << "0.5";
    fs::create_symlink(scratch_ / "elsewhere", scratch_ / "progress");
    EXPECT_EQ(videoprogress::read(scratch_), std::nullopt);
}

TEST_F(VideoProgress, WriteReplacesTheLineWholeAndReadsBack) {
    videoprogress::write(scratch_, 0.25);
    videoprogress::write(scratch_, 0.4567);
    std::ifstream in(scratch_ / videoshare::progressFileName);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "0.457\n");
    EXPECT_EQ(videoprogress::read(scratch_), 0.457);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch_), fs::directory_iterator()), 1);
    // An unwritable place is ignored.
    videoprogress::write(scratch_ / "missing", 0.5);
    EXPECT_FALSE(fs::exists(scratch_ / "missing"));
}

TEST_F(VideoProgress, PassesWeighIntoTheWholeJob) {
    struct Case {
        const char* mode;
        int pass;
        double fraction, overall;
    };
    const Case cases[] = {
        {"abr2", 1, 0.5, 0.225}, {"abr2", 2, 0, 0.45}, {"abr2", 2, 1, 0.95},
        {"crf", 1, 1, 0.95},     {"crf", 2, 0.5, 0.475}, {"abr2", 1, 1.5, 0.675},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(videoprogress::overall(c.mode, c.pass, c.fraction), c.overall) << c.mode << c.pass;
}

TEST_F(VideoProgress, PercentNeverShowsAHundred) {
    const std::pair<std::optional<double>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt}, {0.456, "45%"}, {0.999, "99%"}, {1.0, "99%"}, {-0.1, "0%"},
        {0, "0%"}, {std::nan(""), "0%"}, {0.989, "98%"},
    };
    for (const auto& [fraction, text] : cases) EXPECT_EQ(videoprogress::percent(fraction), text);
}

}  // namespace
}  // namespace zendry
