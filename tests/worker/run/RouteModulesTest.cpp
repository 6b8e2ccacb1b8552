#include "WorkerRunFixture.hpp"

#include "core/sentences/Refusals.hpp"

namespace zendry {
namespace {

namespace fs = std::filesystem;

class RouteModulesTest : public testing::WorkerRunFixture {
protected:
    // The loader's report of every library it maps, in the worker's log.
    Exit runTracingLibraries(const fs::path& input, const fs::path& executable = worker()) const {
        return run({writeRequest(request(input).dump()).string(), resultPath().string()}, {"LD_DEBUG=libs"},
                   executable);
    }
    static bool mentions(const std::string& log, const std::string& library) {
        return log.find(library) != std::string::npos;
    }
};

TEST_F(RouteModulesTest, AnImageRequestLoadsNeitherTheVideoNorThePDFLibraries) {
    const fs::path image = originals_ / "tiny.gif";
    fs::copy_file(fs::path(ZENDRY_FIXTURES_DIR) / "legacy" / "tiny.gif", image);
    const Exit exit = runTracingLibraries(image);
    ASSERT_EQ(exit.status, 0) << exit.errorOutput;
    EXPECT_NE(result().outcome, Outcome::skipped) << resultText();
    ASSERT_TRUE(mentions(exit.errorOutput, "libpng")) << "the loader's trace is missing";
    // Nor the image libraries that are opened only for their own formats.
    for (const char* library : {"libavcodec", "libavformat", "libpoppler", "libqpdf", "ZendryPDFRoute", "ZendryVideoRoute",
                                "libavif", "libheif", "libtiff"})
        EXPECT_FALSE(mentions(exit.errorOutput, library)) << library;

    // The PDF route brings its own libraries, and those only.
    const fs::path pdf = originals_ / "paper.pdf";
    spit(pdf, "%PDF-1.7\n%damaged\n");
    const Exit pdfExit = runTracingLibraries(pdf);
    ASSERT_EQ(pdfExit.status, 0) << pdfExit.errorOutput;
    EXPECT_EQ(result().message, refusals::pdfLockedOrDamaged());
    EXPECT_TRUE(mentions(pdfExit.errorOutput, "libqpdf"));
    EXPECT_FALSE(mentions(pdfExit.errorOutput, "libavcodec"));
}

TEST_F(RouteModulesTest, AWorkerWithoutItsModulesRefusesThoseRoutesAndStillCompressesImages) {
    const fs::path bare = root_ / "bare";
    fs::create_directory(bare);
    fs::copy_file(worker(), bare / "ZendryWorker");
    fs::copy_file(worker().parent_path() / "ZendryPalette", bare / "ZendryPalette");
    // A file by the module's name that is no library is as unusable as none.
    spit(bare / "ZendryVideoRoute.so", "not a library");

    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases{
        // A build that cannot make PDF or video copies says so, in the words the user reads.
        {"paper.pdf", "%PDF-1.7\n%damaged\n", refusals::pdfUnavailable()},
        {"clip.mp4", "no picture here", refusals::videoUnavailable()},
    };
    for (const Case& c : cases) {
        const fs::path input = originals_ / c.name;
        spit(input, c.bytes);
        const Exit exit = run({writeRequest(request(input).dump()).string(), resultPath().string()}, {}, bare / "ZendryWorker");
        ASSERT_EQ(exit.status, 0) << exit.errorOutput;
        const WorkerResult made = result();
        EXPECT_EQ(made.outcome, Outcome::skipped) << c.name;
        EXPECT_EQ(made.message, c.message) << c.name;
        EXPECT_EQ(slurp(input), c.bytes) << c.name;
    }

    const fs::path image = originals_ / "tiny.gif";
    fs::copy_file(fs::path(ZENDRY_FIXTURES_DIR) / "legacy" / "tiny.gif", image);
    const Exit exit = run({writeRequest(request(image).dump()).string(), resultPath().string()}, {}, bare / "ZendryWorker");
    ASSERT_EQ(exit.status, 0) << exit.errorOutput;
    EXPECT_NE(result().outcome, Outcome::skipped) << resultText();
}

}  // namespace
}  // namespace zendry
