/*
 * Runs real child processes through Compressor and checks what they receive, where their output
 * goes and how their end is reported. Most tests use a small shell script, and toolStatus reduces
 * the result to a number: the exit status, -1 for death by a signal, -2 when the runner stopped
 * the child. A failure to start is an exception instead. Later tests cover the noted full disk,
 * the qpdf and JPEG helpers, source dimensions, the progress file and the working copy's name.
 */
#include "ScratchFixture.hpp"

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "worker/driver/ToolLookup.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sys/mount.h>
#include <unistd.h>

namespace zendry {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = Compressor::Clock;

const fs::path kShell = "/bin/sh";

class ToolRunnerTest : public testing::ScratchFixture {
protected:
    // The defaults mean output to the codec log, a fresh file and no time limit.
    int sh(const Compressor& c, const std::string& script, const std::optional<fs::path>& output = std::nullopt,
           bool append = false, std::optional<Clock::time_point> deadline = std::nullopt) {
        return toolStatus(c.runTool(kShell, {"-c", script}, output, append, deadline));
    }
    // Returns a marker when nothing is thrown, so a missing error fails the comparison with a
    // readable text.
    static std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
};

TEST_F(ToolRunnerTest, WithoutAnOutputBothStreamsGoToTheCodecLog) {
    const Compressor c = compressor();
    EXPECT_EQ(sh(c, "echo first-out; echo first-err >&2"), 0);
    EXPECT_EQ(slurp(dir_ / "codec.log"), "first-out\nfirst-err\n");
    // Without the append flag the log holds only the latest child's messages.
    EXPECT_EQ(sh(c, "echo second-out; echo second-err >&2"), 0);
    EXPECT_EQ(slurp(dir_ / "codec.log"), "second-out\nsecond-err\n");
    EXPECT_EQ(sh(c, "echo third", std::nullopt, true), 0);
    EXPECT_EQ(slurp(dir_ / "codec.log"), "second-out\nsecond-err\nthird\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "codec.log").c_str(), &st), 0);
    // The log may quote private file names or contents, so group and others get no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ToolRunnerTest, AnOutputFileTakesStandardOutputAndErrorGoesNowhere) {
    const Compressor c = compressor();
    const fs::path out = dir_ / "out.txt";
    // Old contents show that a run without the append flag empties the file first.
    spit(out, "old contents\n");
    EXPECT_EQ(sh(c, "echo new; echo noise >&2", out), 0);
    EXPECT_EQ(slurp(out), "new\n");
    EXPECT_EQ(sh(c, "echo more", out, true), 0);
    EXPECT_EQ(slurp(out), "new\nmore\n");
    // Messages on standard error are dropped when an output file is given, so no log appears.
    EXPECT_FALSE(fs::exists(dir_ / "codec.log"));
}

TEST_F(ToolRunnerTest, TheChildSeesNoEnvironmentAndStaysInTheWorkersGroup) {
    ::setenv("ZENDRY_RUNNER_SECRET", "visible", 1);
    const Compressor c = compressor();
    const fs::path env = dir_ / "env.txt";
    // env is started directly because a shell may add variables of its own, and the output has to
    // be empty.
    EXPECT_EQ(toolStatus(c.runTool("/usr/bin/env", {}, env)), 0);
    EXPECT_EQ(slurp(env), "");
    const fs::path group = dir_ / "group.txt";
    // Field 5 of the stat line is the process group, and $$ is the shell's own process id. A child
    // in a group of its own would escape a signal sent to the worker's group.
    EXPECT_EQ(sh(c, "cut -d' ' -f5 /proc/$$/stat", group), 0);
    EXPECT_EQ(slurp(group), std::to_string(::getpgrp()) + "\n");
    ::unsetenv("ZENDRY_RUNNER_SECRET");
}

TEST_F(ToolRunnerTest, ResultsTellExitStatusSignalAndKill) {
    const Compressor c = compressor();
    EXPECT_EQ(sh(c, "exit 0"), 0);
    EXPECT_EQ(sh(c, "exit 3"), 3);
    EXPECT_EQ(sh(c, "exit 255"), 255);
    EXPECT_EQ(sh(c, "kill -9 $$"), -1);
    // A signal from elsewhere still gives -1 when a deadline is set but not reached; -2 is kept
    // for the runner's own kill.
    EXPECT_EQ(sh(c, "kill -9 $$", std::nullopt, false, Clock::now() + 10s), -1);

    const auto begun = Clock::now();
    // exec lets sleep take the shell's place, so the kill hits the sleeping process itself and
    // leaves no grandchild behind.
    EXPECT_EQ(sh(c, "exec sleep 30", std::nullopt, false, begun + 100ms), -2);
    // Far less than the 30 seconds of sleep, with a wide margin for a busy machine.
    EXPECT_LT(Clock::now() - begun, 5s);
    // A deadline already past still starts the child, then stops it.
    EXPECT_EQ(sh(c, "exec sleep 30", std::nullopt, false, begun), -2);
    // Any child at or over the ceiling of the group's memory is stopped.
    EXPECT_EQ(toolStatus(c.runTool(kShell, {"-c", "exec sleep 30"}, std::nullopt, false, std::nullopt, 1)), -2);
    // This volume has room: failures do not mark the disk as filled.
    EXPECT_FALSE(c.runState->diskFilled);
}

TEST_F(ToolRunnerTest, StartFailuresNameTheProgram) {
    const Compressor c = compressor();
    // The message holds just the file name, not the folder.
    EXPECT_EQ(errorOf([&] { (void)c.runTool(dir_ / "missing-tool", {}); }), "Could not start missing-tool.");
    // An output that cannot be opened is reported as a failed start of the program, because the
    // child does not run without it.
    EXPECT_EQ(errorOf([&] { sh(c, "true", dir_ / "no-folder" / "out.txt"); }), "Could not start sh.");
}

TEST_F(ToolRunnerTest, AnOutputOutsideScratchIsAnExistingDeviceOrNothing) {
    const Compressor c = compressor();
    EXPECT_EQ(sh(c, "echo gone", fs::path("/dev/null")), 0);
    // A device that has gone missing is never made as a file, and a file there is never truncated or filled.
    const fs::path elsewhere = dir_.string() + "-outside";
    // This path begins with the same characters as the scratch folder but lies beside it, so a
    // plain comparison of prefixes would wrongly take it for an inner path.
    EXPECT_EQ(errorOf([&] { sh(c, "echo x", elsewhere); }), "Could not start sh.");
    EXPECT_FALSE(fs::exists(elsewhere));
    spit(elsewhere, "kept\n");
    EXPECT_EQ(errorOf([&] { sh(c, "echo x", elsewhere); }), "Could not start sh.");
    EXPECT_EQ(slurp(elsewhere), "kept\n");
    // TearDown removes just the scratch folder, so this neighbour has to be deleted here.
    fs::remove(elsewhere);
}

TEST_F(ToolRunnerTest, AnOutputPlantedAsALinkIsReplacedNeverWrittenThrough) {
    const Compressor c = compressor();
    // The link dangles: writing through it would create target.txt, whose absence is checked
    // below.
    fs::create_symlink(dir_ / "target.txt", dir_ / "link.txt");
    EXPECT_EQ(sh(c, "echo x", dir_ / "link.txt"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "target.txt"));
    EXPECT_FALSE(fs::is_symlink(dir_ / "link.txt"));
    // Two bytes, the letter and its newline, show that the output landed in a regular file of that
    // name.
    EXPECT_EQ(fs::file_size(dir_ / "link.txt"), 2u);
}

// Mode 0755 lets others read the folder, and that is enough to refuse; write access for others is
// not required.
TEST_F(ToolRunnerTest, AScratchFolderThatIsNotPrivateIsNeverWrittenInto) {
    ::chmod(dir_.c_str(), 0755);
    const Compressor c = compressor();
    EXPECT_EQ(errorOf([&] { sh(c, "echo x"); }), "Could not start sh.");
    EXPECT_FALSE(fs::exists(dir_ / "codec.log"));
}

TEST_F(ToolRunnerTest, AFailureOnANearlyFullVolumeMarksTheDiskFilled) {
    const fs::path small = dir_ / "small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small volume here";
    {
        // The compressor needs a request of its own, since the fixture's one points at the roomy
        // folder. The block ends its life before the unmount.
        WorkerRequest request = WorkerRequest::make((small / "photo.jpg").string(), small.string());
        const Compressor c{request};
        // Success, a kill and a failure run in this order because the flag is expected to stay
        // down until the last; a failing exit earlier would spoil the checks before it.
        EXPECT_EQ(sh(c, "exit 0"), 0);
        EXPECT_FALSE(c.runState->diskFilled);
        EXPECT_EQ(toolStatus(c.runTool(kShell, {"-c", "exec sleep 30"}, std::nullopt, false, Clock::now())), -2);
        EXPECT_FALSE(c.runState->diskFilled) << "a kill is not followed by a disk check";
        EXPECT_EQ(sh(c, "exit 1"), 1);
        EXPECT_TRUE(c.runState->diskFilled);
    }
    ::umount(small.c_str());
}

TEST_F(ToolRunnerTest, QpdfIsAlwaysToldThatWarningsAreNoFailure) {
    // A PDF whose cross-reference table points nowhere: qpdf repairs it with warnings (status 3 by default).
    const std::string pdf =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\n"
        "xref\n0 4\n0000000000 65535 f \n0000000999 00000 n \n0000000999 00000 n \n0000000999 00000 n \n"
        "trailer<</Size 4/Root 1 0 R>>\nstartxref\n9999\n%%EOF\n";
    spit(dir_ / "damaged.pdf", pdf);
    const Compressor c = compressor();
    const fs::path qpdf = locateTool("qpdf");
    const std::vector<std::string> args{(dir_ / "damaged.pdf").string(), (dir_ / "plain.pdf").string()};
    // Shows first that the damaged file really yields status 3 when qpdf is run plainly. Without
    // this, the 0 from runNamedTool with the same arguments would prove nothing.
    ASSERT_EQ(toolStatus(c.runTool(qpdf, args)), 3) << slurp(dir_ / "codec.log");
    EXPECT_EQ(toolStatus(c.runNamedTool("qpdf", args)), 0) << slurp(dir_ / "codec.log");
    EXPECT_TRUE(fs::exists(dir_ / "plain.pdf"));
}

TEST_F(ToolRunnerTest, DjpegJudgesTheWorkingCopy) {
    const Compressor c = compressor("photo.jpg");
    // A small real JPEG made by the encoder from a grey PPM.
    std::string ppm = "P6\n16 16\n255\n" + std::string(16 * 16 * 3, '\x80');
    // 768 bytes of value 0x80, three for each of the 256 pixels, make a uniform grey picture.
    spit(dir_ / "grey.ppm", ppm);
    ASSERT_EQ(toolStatus(c.runNamedTool(
                  "cjpeg", {"-outfile", c.sourceCopyURL().string(), (dir_ / "grey.ppm").string()})),
              0);
    EXPECT_NO_THROW(c.checkJPEGDecodes());

    const std::string whole = slurp(c.sourceCopyURL());
    // Half a JPEG still starts with a valid header, so a look at the first bytes would accept it.
    // It must be refused by decoding, with the same sentence as plain text.
    for (const std::string& bad : {whole.substr(0, whole.size() / 2), std::string("not a jpeg at all")}) {
        spit(c.sourceCopyURL(), bad);
        EXPECT_EQ(errorOf([&] { c.checkJPEGDecodes(); }), refusals::damaged("JPEG"));
    }
}

TEST_F(ToolRunnerTest, SourceDimensionsTellAPNGTooWideFromAnUnknownSize) {
    const Compressor c = compressor("wide.png");
    // Builds the first 24 bytes of a PNG: signature, chunk length, chunk type, width and height.
    // No picture data follows, so a decoder cannot supply the size.
    const auto header = [](uint32_t w, uint32_t h) {
        std::string s = "\x89PNG\r\n\x1a\n";
        // The length is given because the text begins with zero bytes, which would end an ordinary
        // C string at once.
        s += std::string("\0\0\0\x0dIHDR", 8);
        // PNG stores numbers with the highest byte first: 300,000 becomes 00 04 93 E0.
        for (uint32_t v : {w, h})
            for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
        return s;
    };
    struct Case {
        std::string bytes;
        std::string sentence;
    };
    // A side of 200,001 is over the limit and gets the sentence with the numbers; exactly 200,000
    // is not over it, so the bare header ends as unknown. Cut to 23 bytes, the height lacks its
    // last byte and the width may not be judged either. The GIF has huge numbers but no PNG
    // signature.
    const std::vector<Case> cases{
        {header(300'000, 10), refusals::beyondMacOSSide(300'000, 10, 200'000)},
        {header(10, 200'001), refusals::beyondMacOSSide(10, 200'001, 200'000)},
        {header(200'000, 200'000), refusals::unknownDimensions()},
        {header(300'000, 10).substr(0, 23), refusals::unknownDimensions()},
        {"GIF89a" + std::string(30, '\xff'), refusals::unknownDimensions()},
    };
    for (const auto& k : cases) {
        spit(c.sourceCopyURL(), k.bytes);
        EXPECT_EQ(errorOf([&] { c.sourceDimensions(); }), k.sentence);
    }
    // A missing working copy is a different problem from a file whose size cannot be told, so it
    // may not give that sentence.
    fs::remove(c.sourceCopyURL());
    EXPECT_NE(errorOf([&] { c.sourceDimensions(); }), refusals::unknownDimensions());
}

TEST_F(ToolRunnerTest, ProgressIsOneClampedLineWrittenWhole) {
    const Compressor c = compressor();
    // Values are limited to the range 0 to 1 and written with three decimals. NaN needs care,
    // since it passes through an ordinary clamp unchanged; it counts as 0.
    for (const auto& [fraction, line] : std::vector<std::pair<double, std::string>>{
             {0.5, "0.500\n"}, {0.12345, "0.123\n"}, {1.7, "1.000\n"}, {-1, "0.000\n"}, {std::nan(""), "0.000\n"}}) {
        c.writeProgress(fraction);
        EXPECT_EQ(slurp(dir_ / "progress"), line);
    }
    // One entry in the folder means that no temporary file is left beside the progress file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ToolRunnerTest, TheWorkingCopyKeepsTheExtensionsLetterCase) {
    EXPECT_EQ(compressor("photo.JPG").sourceCopyURL(), dir_ / "source-copy.JPG");
    // The dot stays even without an extension. A name like .hidden counts as having none, because
    // a leading dot does not start an extension.
    EXPECT_EQ(compressor("README").sourceCopyURL(), dir_ / "source-copy.");
    EXPECT_EQ(compressor(".hidden").sourceCopyURL(), dir_ / "source-copy.");
}

}  // namespace
}  // namespace zendry
