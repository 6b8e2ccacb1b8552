/*
 * Runs the worker's jpegli-prototype mode as a child process, then checks the result file, the log
 * and the files left in the scratch folder. The real cjpegli shows a complete encode, while shell
 * scripts in its place show what the worker passes on and how it takes a failure. A refused run
 * still exits with status 0, so outcome and message have to be read from the result file. Runs
 * that share a scratch folder affect each other.
 */
#include "LabFixture.hpp"

namespace zendry::labtest {
namespace {

class JpegliPrototype : public LabFixture {
protected:
    Exit prototype(const fs::path& cjpegli, const fs::path& input) {
        return run({"jpegli-prototype", cjpegli.string(), writeRequest(request(input).dump()).string(),
                    resultPath().string()});
    }
    // All scripts share one path, so a second call replaces the first script, and a run has to
    // follow its own call directly.
    fs::path fake(const std::string& body) const {
        const fs::path file = root_ / "fake-cjpegli";
        spit(file, "#!/bin/sh\n" + body + "\n");
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
};

TEST_F(JpegliPrototype, RealEncoderAt444) {
    const fs::path input = jpeg("photo", false, false);
    ASSERT_EQ(prototype(tool("cjpegli"), input).status, 0);
    const WorkerResult r = result();
    EXPECT_EQ(r.outcome, Outcome::ready);
    EXPECT_EQ(r.message, "jpegli prototype 4:4:4");
    EXPECT_EQ(r.originalBytes, int64_t(fs::file_size(input)));
    EXPECT_EQ(r.resultBytes, int64_t(fs::file_size(scratch_ / "result.jpg")));
    EXPECT_EQ(r.artifact, "result.jpg");
    std::vector<std::string> names = scratchNames();
    // The list is exact, so any leftover fails here, such as the decoded jpegli-source.ppm that
    // the encoder reads.
    EXPECT_EQ(names, (std::vector<std::string>{"jpegli.log", "request.json", "result.jpg",
                                               "result.json", "source-copy.jpg"}))
        << ::testing::PrintToString(names);
}

TEST_F(JpegliPrototype, ArgumentsEnvironmentAndSizeWhateverItIs) {
    const fs::path input = jpeg("photo", false, false);
    // Records its arguments and one variable of the worker's environment, and makes a larger file.
    const fs::path cjpegli = fake("echo \"$@\" > \"" + (root_ / "arguments").string() +
                                  "\"; echo \"home=$HOME\"; echo warning >&2; head -c " +
                                  std::to_string(fs::file_size(input) + 500) + " /dev/zero > \"$2\"");
    ASSERT_EQ(prototype(cjpegli, input).status, 0);
    EXPECT_EQ(result().outcome, Outcome::ready);
    // The output is 500 bytes larger than the input and the outcome is still ready: size alone
    // refuses nothing in this mode.
    EXPECT_EQ(result().resultBytes, result().originalBytes + 500);
    // The script's echo joins its arguments with single spaces and ends them with a newline; the
    // second one is the output path it writes to.
    EXPECT_EQ(slurp(root_ / "arguments"), (scratch_ / "jpegli-source.ppm").string() + " " +
                                               (scratch_ / "result.jpg").string() + " --chroma_subsampling=444 -q 90\n");
    // Both output streams of the encoder land in one log, and HOME reaches it unchanged from the
    // test's own environment.
    EXPECT_EQ(slurp(scratch_ / "jpegli.log"), "home=" + std::string(std::getenv("HOME") ? std::getenv("HOME") : "") +
                                                  "\nwarning\n");
    EXPECT_FALSE(fs::exists(scratch_ / "jpegli-source.ppm"));
}

TEST_F(JpegliPrototype, Refusals) {
    const fs::path input = jpeg("photo", false, false);
    struct Case {
        const char* what;
        // Functions, not paths: each script is written just before its own run, because building
        // them all first would leave only the last body on disk.
        std::function<fs::path()> cjpegli;
        std::function<fs::path()> input;
        std::string message;
    } cases[] = {
        {"an encoder that writes nothing", [&] { return fake("echo nothing written"); }, [&] { return input; },
         "JPEG encoding failed."},
        {"an encoder that fails", [&] { return fake("exit 3"); }, [&] { return input; }, "JPEG encoding failed."},
        {"a PNG", [&] { return tool("cjpegli"); }, [&] { return png("flat.png", picture(16, 16)); },
         "jpegli prototype accepts a one-frame JPEG."},
        {"an encoder that cannot run",
         [&] {
             const fs::path file = fake("exit 0");
             fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
             return file;
         },
         [&] { return input; }, "Required codec cjpegli is unavailable."},
    };
    // The encoder that cannot run has to stay last, since the check after the loop looks at the
    // scratch folder of the final run.
    for (const auto& c : cases) {
        freshScratch();
        ASSERT_EQ(prototype(c.cjpegli(), c.input()).status, 0) << c.what;
        EXPECT_EQ(result().outcome, Outcome::skipped) << c.what;
        EXPECT_EQ(result().message, c.message) << c.what;
    }
    // The executable test comes before the input is touched; an empty output keeps the log.
    EXPECT_FALSE(fs::exists(scratch_ / "source-copy.jpg"));
    freshScratch();
    ASSERT_EQ(prototype(fake("echo said something"), input).status, 0);
    EXPECT_EQ(slurp(scratch_ / "jpegli.log"), "said something\n");

    // A second run in the same folder fails at the copy; an input without extension keeps the dot.
    ASSERT_EQ(prototype(tool("cjpegli"), input).status, 0);
    EXPECT_NE(result().message.find("couldn’t be copied"), std::string::npos) << result().message;
    freshScratch();
    // Only the name loses its extension; the bytes are still a JPEG, and the run gets to ready on
    // them.
    fs::copy_file(input, originals_ / "noextension");
    ASSERT_EQ(prototype(tool("cjpegli"), originals_ / "noextension").status, 0);
    EXPECT_EQ(result().outcome, Outcome::ready) << result().message;
    EXPECT_TRUE(fs::exists(scratch_ / "source-copy."));
}

}  // namespace
}  // namespace zendry::labtest
