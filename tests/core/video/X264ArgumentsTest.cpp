/*
 * Checks the x264 command lines, stream header and progress parsing derived from an encoding plan,
 * first as text and then by running the encoder. The text tests compare whole lists, so a changed
 * order fails as well as a changed value. The last test writes a small Y4M file and feeds it to
 * the staged program once per list; a second pass depends on the statistics its first pass left
 * behind.
 */
#include "core/video/X264Arguments.hpp"

#include "core/video/X264Pin.hpp"
#include "tests/core/video/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zendry {
namespace {

using Strings = std::vector<std::string>;

using fixtures::examplePlan;

// Order matters here: the full-range test replaces element 31, the value after --range, by its
// index.
const Strings kCommonVideoRange = {
    "--preset", "slow", "--profile", "high", "--level", "3.1", "--ref", "5", "--bframes", "5", "--b-adapt", "2",
    "--me", "umh", "--subme", "9", "--trellis", "2", "--aq-mode", "1", "--psy-rd", "1.0:0.15", "--rc-lookahead",
    "60", "--threads", "8", "--vbv-maxrate", "10000", "--vbv-bufsize", "10000", "--range", "tv", "--colorprim", "bt709",
    "--transfer", "bt709", "--colormatrix", "bt709", "--demuxer", "y4m"};

Strings joined(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(X264Arguments, PassListsFollowTheCommonOptions) {
    const auto plan = examplePlan();
    ASSERT_EQ(kCommonVideoRange.size(), 40u);
    EXPECT_EQ(x264arguments::common(plan), kCommonVideoRange);
    // The space in the path stays inside one list element, since no shell splits the arguments.
    // The first pass is run for its statistics, so its video goes to /dev/null; the final "-"
    // reads standard input.
    EXPECT_EQ(x264arguments::firstPass(plan, "/scratch/a b/pass.log"),
              joined(kCommonVideoRange, {"--bitrate", "2500", "--stats", "/scratch/a b/pass.log", "--slow-firstpass",
                                         "--pass", "1", "--output", "/dev/null", "-"}));
    EXPECT_EQ(x264arguments::secondPass(plan, "/s/pass.log", "/s/video.mp4"),
              joined(kCommonVideoRange,
                     {"--bitrate", "2500", "--stats", "/s/pass.log", "--pass", "2", "--output", "/s/video.mp4", "-"}));
}

TEST(X264Arguments, FullRangeTagsOutputAndInput) {
    auto plan = examplePlan();
    plan.fullRange = true;
    Strings expected = kCommonVideoRange;
    // The first change tags the output and the appended pair declares the incoming samples, which
    // makes 40 + 2 = 42 strings.
    expected[31] = "pc";
    expected.insert(expected.end(), {"--input-range", "pc"});
    const auto common = x264arguments::common(plan);
    EXPECT_EQ(common.size(), 42u);
    EXPECT_EQ(common, expected);
}

TEST(X264Arguments, ConstantQualityWritesCrfAsShortestDecimal) {
    struct Case {
        std::optional<double> crf;
        const char* text;
    };
    // A missing value falls back to 23. Whole numbers carry no decimal point, and 0.1 must not
    // show its binary rounding error.
    const Case cases[] = {{23.5, "23.5"}, {20, "20"}, {std::nullopt, "23"}, {18.25, "18.25"}, {0.1, "0.1"}};
    for (const auto& c : cases) {
        auto plan = examplePlan();
        plan.mode = "crf";
        plan.crf = c.crf;
        EXPECT_EQ(x264arguments::constantQuality(plan, "/s/video.mp4"),
                  joined(kCommonVideoRange, {"--crf", c.text, "--output", "/s/video.mp4", "-"}));
    }
}

TEST(X264Arguments, StreamHeader) {
    EXPECT_EQ(x264arguments::y4mHeader(examplePlan()),
              "YUV4MPEG2 W1280 H720 F30000:1001 Ip A1:1 C420mpeg2 XYSCSS=420MPEG2\n");
    auto plan = examplePlan();
    plan.width = 3840, plan.height = 2160, plan.fpsNumerator = 25, plan.fpsDenominator = 1;
    EXPECT_EQ(x264arguments::y4mHeader(plan), "YUV4MPEG2 W3840 H2160 F25:1 Ip A1:1 C420mpeg2 XYSCSS=420MPEG2\n");
}

TEST(X264Arguments, FramesDoneFromProgressLines) {
    struct Case {
        const char* line;
        std::optional<int64_t> frames;
    };
    // A line counts when its first piece is a whole number with at most one sign and its second is
    // exactly "frames:". A negative count passes through, so callers can receive -3. Twenty nines
    // exceed int64_t and give nothing instead of a wrapped number.
    const Case cases[] = {
        {"150 frames: 24.31 fps, 2481.19 kb/s", 150},
        {"   150 frames: 24.31 fps, 2481.19 kb/s", 150},
        {"+7 frames: 1.00 fps", 7},
        {"-3 frames:", -3},
        {"0 frames: 0.00 fps", 0},
        {"encoded 150 frames, 24.31 fps", std::nullopt},
        {"x264 [info]: frames: I:1", std::nullopt},
        {"150frames: 1 fps", std::nullopt},
        {"1.5 frames: 1 fps", std::nullopt},
        {"+-3 frames:", std::nullopt},
        {"99999999999999999999 frames:", std::nullopt},
        {"\t150 frames: 2 fps", std::nullopt},  // only spaces separate pieces
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(x264arguments::frames(c.line), c.frames) << c.line;
}

// Runs the program with `arguments`, the file `input` on standard input and `log` taking its output;
// gives its exit status.
int runWithInput(const std::filesystem::path& program, const Strings& arguments, const std::filesystem::path& input,
                 const std::filesystem::path& log) {
    std::vector<char*> argv{const_cast<char*>("x264")};
    // The loop takes references because argv keeps pointers into the strings; pointers into copies
    // would dangle. The list is built before the fork so that the child need not allocate memory.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        // Output and errors share this one descriptor and so one file position, which keeps them
        // from overwriting each other. O_TRUNC drops the previous run's log, so its text cannot
        // satisfy a later check.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal gives -1, which no normal exit status (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pinned build takes every list and encodes the header and frames the worker writes.
TEST(X264Arguments, ThePinnedBuildEncodesWithEveryList) {
    namespace fs = std::filesystem;
    const auto x264 = x264pin::verified(fs::path(ZENDRY_STAGE_LIBEXEC) / "x264");
    ASSERT_TRUE(x264) << "the pinned x264 is not staged";
    const fs::path dir = fs::temp_directory_path() / ("zendry-x264args-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    auto plan = examplePlan();
    plan.width = 64, plan.height = 48, plan.videoKbps = 200, plan.vbvKbps = 400, plan.vbvBufferKbps = 800;
    {
        // The inner block closes the stream, so all frames are flushed before the encoder opens
        // the file.
        std::ofstream y4m(dir / "in.y4m", std::ios::binary);
        y4m << x264arguments::y4mHeader(plan);
        // Each frame is 64 x 48 = 3072 luma bytes plus 1536 for the two quarter-size chroma
        // planes. Luma climbs from 16 to 156 in steps of 20, so the frames differ; chroma 128 is
        // neutral grey.
        for (int f = 0; f < 8; ++f)
            y4m << "FRAME\n" << std::string(64 * 48, char(16 + f * 20)) << std::string(64 * 48 / 2, char(128));
    }
    // This build has no MP4 writer; the raw stream's extension picks its raw output.
    const fs::path stats = dir / "pass.log", raw = dir / "video.264";
    auto fullRange = plan;
    fullRange.fullRange = true;
    auto crf = plan;
    crf.mode = "crf";
    crf.crf = 23.5;
    // Each second pass must directly follow its own first pass, because both pairs use the same
    // statistics file.
    const std::pair<const char*, Strings> runs[] = {
        {"first pass", x264arguments::firstPass(plan, stats)},
        {"second pass", x264arguments::secondPass(plan, stats, raw)},
        {"full range first pass", x264arguments::firstPass(fullRange, stats)},
        {"full range second pass", x264arguments::secondPass(fullRange, stats, raw)},
        {"crf", x264arguments::constantQuality(crf, raw)},
    };
    for (const auto& [what, arguments] : runs) {
        // Without this, a file left by an earlier run could pass the size check below.
        fs::remove(raw);
        const int status = runWithInput(x264->runnablePath(), arguments, dir / "in.y4m", dir / "log");
        std::ifstream log(dir / "log");
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 0) << what << ": " << text;
        EXPECT_NE(text.find("encoded 8 frames"), std::string::npos) << what << ": " << text;
        // First passes write to /dev/null, so there is no raw file and file_size would throw.
        if (std::string(what).find("first") == std::string::npos) {
            EXPECT_GT(fs::file_size(raw), 0u) << what;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zendry
