// Conversions through the real worker program: requests with a target format, over real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "core/imaging/HDRGainMap.hpp"
#include "core/jobs/ConversionPlan.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/ImageSource.hpp"
#include "tests/worker/image/ConversionImages.hpp"
#include "tests/worker/run/WorkerRunFixture.hpp"

namespace zendry {
namespace {

using namespace conversiontest;

// Adds source writers, program runners and a check of published results to the worker fixture.
// Sources go into originals_, and the worker's files are looked for in scratch_.
class ConversionRun : public testing::WorkerRunFixture {
protected:
    // The ASSERT inside savePNG leaves only that helper, so after a failed write the path still
    // comes back and the test runs on with the failure recorded.
    std::filesystem::path png(const std::string& name, const platform::Bitmap& image) const {
        savePNG(image, originals_ / name);
        return originals_ / name;
    }
    std::filesystem::path heic(const std::string& name, const platform::Bitmap& image) const {
        saveHEIC(image, originals_ / name);
        return originals_ / name;
    }
    std::filesystem::path bytes(const std::string& name, const std::vector<uint8_t>& data) const {
        writeBytes(originals_ / name, data);
        return originals_ / name;
    }

    // Runs a staged program to the end, its output into the test's tool log.
    int runStaged(const std::string& name, const std::vector<std::string>& arguments) const {
        platform::SpawnOptions options;
        options.executable = std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / name;
        // The first argument must be the program itself, as a spawned process expects in argv[0];
        // the caller's arguments follow it.
        options.arguments.push_back(options.executable.string());
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.logFile = root_ / "tool.log";
        const auto spawned = platform::spawnProcess(options);
        // -1 stands for a failed spawn here and for death by signal below. Exit codes run from 0
        // to 255, so it cannot be mistaken for one.
        if (spawned.error != 0) return -1;
        int status = 0;
        // A signal can interrupt waitpid before the child ends; only that case is retried, and any
        // other error leaves the loop.
        while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The worker must exit with 0 even when it refuses or keeps the original. Those outcomes are
    // told in the result file, so callers judge the returned WorkerResult and not the exit status.
    WorkerResult convert(const std::filesystem::path& input, const std::string& target,
                         const std::vector<std::string>& environment = {}) const {
        auto json = request(input);
        json["target"] = target;
        const Exit exit = runRequest(json, environment);
        EXPECT_EQ(exit.status, 0) << exit.errorOutput;
        return result();
    }

    // The worker copied into a folder of its own, where no outside program stands beside it.
    std::filesystem::path bareWorker() const {
        const auto folder = root_ / "bare";
        std::filesystem::create_directories(folder);
        // copy_file without options throws if the target exists, so a test can call this once and
        // must reuse the path.
        std::filesystem::copy_file(worker(), folder / "ZendryWorker");
        return folder / "ZendryWorker";
    }
    // Does what convert does, but starts the given program, which lets a test run the copy from
    // bareWorker. The request and result paths are passed by hand as the program's two arguments.
    WorkerResult convertWith(const std::filesystem::path& program, const std::filesystem::path& input,
                             const std::string& target, const std::vector<std::string>& environment) const {
        auto json = request(input);
        json["target"] = target;
        platform::SpawnOptions options;
        options.executable = program;
        options.arguments = {program.string(), writeRequest(json.dump()).string(), resultPath().string()};
        options.environment = platform::currentEnvironment();
        // The test's variables are added to the inherited environment, not put in its place, so
        // the worker still sees the usual settings.
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        options.logFile = root_ / "worker.log";
        const auto spawned = platform::spawnProcess(options);
        EXPECT_EQ(spawned.error, 0);
        int status = 0;
        while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The worker's log is attached to the failure, since its output goes to that file and
        // would not show in the test's own output.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(root_ / "worker.log");
        return result();
    }

    bool inScratch(const std::string& name) const { return std::filesystem::exists(scratch_ / name); }

    // A published copy of the target's type and the source's size, with both previews.
    void expectPublished(const WorkerResult& made, const std::string& artifact, const std::string& type, int width,
                         int height, const std::string& message) const {
        // An ASSERT here ends only this helper, not the calling test. The order matters: outcome
        // and artifact name are settled before the file is opened, so a refusal shows the worker's
        // message and not a missing file.
        ASSERT_EQ(made.outcome, Outcome::ready) << made.message;
        EXPECT_EQ(made.message, message);
        ASSERT_EQ(made.artifact, artifact);
        const auto copy = platform::ImageSource::open(scratch_ / artifact);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->typeIdentifier(), type);
        EXPECT_EQ(copy->properties().pixelWidth, width);
        EXPECT_EQ(copy->properties().pixelHeight, height);
        // The reported size must be that of the file on disk, not an estimate made before it was
        // written.
        EXPECT_EQ(made.resultBytes, static_cast<int64_t>(std::filesystem::file_size(scratch_ / artifact)));
        EXPECT_TRUE(inScratch("before.png"));
        EXPECT_TRUE(inScratch("after.png"));
    }
};

TEST_F(ConversionRun, PNGBecomesWebPOrAVIF) {
    const auto source = png("photo.png", photo(160, 120));
    expectPublished(convert(source, "webp"), "result.webp", "org.webmproject.webp", 160, 120,
                    "WebP copy \u00B7 Zendry quality \u00B7 original preserved");
    // Both conversions write before.png and after.png, so leftovers of the first could satisfy the
    // checks on the second. remove_all deletes the folder itself, which is why it is made again
    // and given owner-only access.
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directories(scratch_);
    ::chmod(scratch_.c_str(), 0700);
    expectPublished(convert(source, "avif"), "result.avif", "public.avif", 160, 120,
                    "AVIF copy \u00B7 Zendry quality \u00B7 original preserved");
}

TEST_F(ConversionRun, OtherSourcesAreStagedByTheirOwnDecoders) {
    const auto master = png("master.png", photo(160, 120));
    const auto webp = originals_ / "photo.webp";
    const auto avif = originals_ / "photo.avif";
    // The sources are written at quality 98 to leave room for a smaller copy. One that came out no
    // smaller would be reported as unchanged, and expectPublished would stop at the outcome.
    ASSERT_EQ(runStaged("cwebp", {"-quiet", "-q", "98", master.string(), "-o", webp.string()}), 0);
    ASSERT_EQ(runStaged("avifenc", {"-q", "98", "-s", "8", master.string(), avif.string()}), 0);
    const auto jpeg = bytes("photo.jpg", jpegOf(photo(160, 120), 98));
    struct Case {
        std::filesystem::path source;
        const char* target;
        const char* artifact;
        const char* type;
        ImageFormat format;
    };
    for (const Case& c : {Case{webp, "avif", "result.avif", "public.avif", ImageFormat::avif},
                          Case{avif, "webp", "result.webp", "org.webmproject.webp", ImageFormat::webp},
                          Case{jpeg, "avif", "result.avif", "public.avif", ImageFormat::avif}}) {
        SCOPED_TRACE(c.source.filename().string());
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        ::chmod(scratch_.c_str(), 0700);
        // The variable asks the worker to leave its working files in place; the check for
        // convert-source.png below depends on it.
        expectPublished(convert(c.source, c.target, {"ZENDRY_KEEP_SCRATCH=1"}), c.artifact, c.type, 160, 120,
                        ConversionPlan::published(c.format));
        EXPECT_TRUE(inScratch("convert-source.png"));
        // Absent although scratch files are kept, so the PPM has to be removed, or never made,
        // during the run itself.
        EXPECT_FALSE(inScratch("convert-source.ppm"));
    }
}

TEST_F(ConversionRun, ACopyThatIsNotSmallerKeepsTheOriginal) {
    // Nothing is drawn in the bitmap, so its PNG is tiny and a WebP cannot undercut it.
    platform::Bitmap flat = platform::Bitmap::make(16, 16, 3, 8, platform::AlphaKind::none, platform::ColourSpace::sRGB());
    const WorkerResult made = convert(png("flat.png", flat), "webp");
    EXPECT_EQ(made.outcome, Outcome::unchanged);
    EXPECT_EQ(made.message, "WebP copy came out no smaller than the original. Your file is kept as it is.");
    // With the original kept, the result's size equals the original's, so the saving comes out as
    // zero.
    EXPECT_EQ(made.resultBytes, made.originalBytes);
    EXPECT_FALSE(inScratch("result.webp"));
}

TEST_F(ConversionRun, HEICBecomesJPEGWebPOrAVIF) {
    const auto source = heic("photo.heic", photo(160, 120));
    struct Case {
        const char* target;
        const char* artifact;
        const char* type;
        ImageFormat format;
    };
    // One HEIC source serves all three targets, with the scratch folder emptied between them so
    // that each run is judged by its own files.
    for (const Case& c : {Case{"jpeg", "result.jpg", "public.jpeg", ImageFormat::jpeg},
                          Case{"webp", "result.webp", "org.webmproject.webp", ImageFormat::webp},
                          Case{"avif", "result.avif", "public.avif", ImageFormat::avif}}) {
        SCOPED_TRACE(c.target);
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        ::chmod(scratch_.c_str(), 0700);
        const WorkerResult made = convert(source, c.target, {"ZENDRY_KEEP_SCRATCH=1"});
        expectPublished(made, c.artifact, c.type, 160, 120, ConversionPlan::published(c.format));
        // heif-dec's own PNG goes; the JPEG encoder's inputs are staged for a JPEG target only and read away.
        EXPECT_FALSE(inScratch("heif-dec.png"));
        // Found here under the same name that the refusal test expects to be missing, which shows
        // that the absence there means something.
        EXPECT_TRUE(inScratch("prepared.png"));
        EXPECT_FALSE(inScratch("jpeg-source.icc"));
        EXPECT_FALSE(inScratch("jpeg-source.ppm"));
    }
}

TEST_F(ConversionRun, AJPEGEncoderStoppedAtTheDeadlineKeepsTheOriginal) {
    // So small a budget is spent before an encoder can finish. Running out of time must end as a
    // normal result with the original kept, not as an error.
    const WorkerResult made = convert(heic("photo.heic", photo(160, 120)), "jpeg", {"ZENDRY_TIME_BUDGET=0.000001"});
    EXPECT_EQ(made.outcome, Outcome::unchanged);
    EXPECT_EQ(made.message, "Original kept \u00B7 ran out of time to check a smaller copy");
    // Neither the result nor the folder may offer a copy that was never checked.
    EXPECT_FALSE(made.artifact);
    EXPECT_FALSE(inScratch("result.jpg"));
}

TEST_F(ConversionRun, PairsThePlanRefusesAreRefusedWithTheirSentence) {
    const auto photoPNG = png("photo.png", photo(48, 32));
    const auto photoHEIC = heic("photo.heic", photo(48, 32));
    // Four components make photo add a left-to-right alpha ramp, so this HEIC has real
    // transparency.
    const auto alphaHEIC = heic("alpha.heic", photo(48, 32, 4));
    // The platform's writer codes grey as colour; heif-enc keeps one channel.
    const auto greyPNG = png("grey.png", photo(48, 32, 1));
    const auto greyHEIC = originals_ / "grey.heic";
    ASSERT_EQ(runStaged("heif-enc", {"-o", greyHEIC.string(), greyPNG.string()}), 0);
    const auto photoJPEG = bytes("photo.jpg", jpegOf(photo(48, 32)));
    const auto photoWebP = originals_ / "photo.webp";
    ASSERT_EQ(runStaged("cwebp", {"-quiet", photoPNG.string(), "-o", photoWebP.string()}), 0);

    struct Case {
        std::filesystem::path source;
        const char* target;
        std::string sentence;
        bool beforeDecoding;
    };
    // The first five pairs are refused for their formats alone. The last two use HEIC to JPEG,
    // which an opaque colour picture is allowed, and are refused for what the picture holds: an
    // alpha channel, or a single grey one.
    const std::vector<Case> cases{
        {photoPNG, "heic", ConversionPlan::heicIsNotATarget(), true},
        {photoPNG, "jpeg", ConversionPlan::jpegIsNotATarget(), true},
        {photoWebP, "jpeg", ConversionPlan::jpegIsNotATarget(), true},
        {photoJPEG, "png", ConversionPlan::pngIsNotATarget(), true},
        {photoHEIC, "png", ConversionPlan::pngIsNotATarget(), true},
        {alphaHEIC, "jpeg", ConversionPlan::transparentHEICIsNotAJPEG(), false},
        {greyHEIC, "jpeg", ConversionPlan::grayscaleHEICIsNotAJPEG(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + " to " + c.target);
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        ::chmod(scratch_.c_str(), 0700);
        const WorkerResult made = convert(c.source, c.target);
        EXPECT_EQ(made.outcome, Outcome::skipped);
        EXPECT_EQ(made.message, c.sentence);
        // No outside decoder ran and nothing was staged.
        EXPECT_FALSE(inScratch("codec.log"));
        // A conversion that goes ahead from HEIC leaves prepared.png when scratch is kept; a
        // refused pair must not get that far.
        EXPECT_FALSE(inScratch("prepared.png"));
        EXPECT_FALSE(inScratch("heif-dec.png"));
    }
    EXPECT_EQ(ConversionPlan::jpegIsNotATarget(), cases[1].sentence);
}

// A valid one-bit grey PNG of any size, all black: small on disk whatever its pixel count.
void writeBlackPNG(const std::filesystem::path& file, uint32_t width, uint32_t height) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(out);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // One bit per pixel, rounded up to whole bytes: 17,000 pixels need 2,125 bytes. Zero bits are
    // black in a grey PNG, so the same buffer serves for every row.
    std::vector<png_byte> row((width + 7) / 8, 0);
    // libpng reports errors by jumping back to this point. The row buffer is built before it, so
    // the jump skips no destructor, and png, info and out are not changed afterwards, so they can
    // still be released here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        FAIL() << "libpng failed";
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Writing row by row needs only one row in memory: the 20,000 by 10,000 picture would be 25 MB
    // of raw bits but uses a buffer of 2,500 bytes.
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

TEST_F(ConversionRun, SizesOverTheCeilingsOfEitherFormatAreRefused) {
    const auto wide = originals_ / "wide.png";
    // Only 136,000 pixels, far below the pixel ceiling, so the side limit alone can refuse this
    // one.
    writeBlackPNG(wide, 17'000, 8);
    WorkerResult made = convert(wide, "webp");
    EXPECT_EQ(made.outcome, Outcome::skipped);
    EXPECT_EQ(made.message, refusals::sideTooLong(17'000, 8, "WebP", 16'383));

    const auto huge = originals_ / "huge.png";
    // The reverse case: a side of 20,000 is within AVIF's 32,768, but 200 million pixels exceed
    // the PNG ceiling of 40 million. The scratch folder need not be emptied between the two, as
    // only outcome and message are read.
    writeBlackPNG(huge, 20'000, 10'000);
    made = convert(huge, "avif");
    EXPECT_EQ(made.outcome, Outcome::skipped);
    EXPECT_EQ(made.message, refusals::tooManyPixels(20'000, 10'000, "PNG", 40));
}

TEST_F(ConversionRun, HEICIsRefusedWithoutItsOwnDecoder) {
    const auto program = bareWorker();
    const auto source = heic("photo.heic", photo(48, 32));
    for (const char* target : {"webp", "jpeg"}) {
        // Both places a decoder could come from are closed: the copied worker has no programs
        // beside it, and the variable names a path that does not exist.
        const WorkerResult made =
            convertWith(program, source, target, {"ZENDRY_HEIF_DEC=" + (root_ / "nowhere" / "heif-dec").string()});
        EXPECT_EQ(made.outcome, Outcome::skipped);
        EXPECT_EQ(made.message,
                  "HEIC files cannot be converted by this build. Zendry scores every format with that format's own "
                  "decoder and cannot find the one for HEIC.");
    }
}

TEST_F(ConversionRun, DamageThatTheHEICDecoderReportsRefusesTheFile) {
    const auto source = heic("photo.heic", photo(48, 32));
    const auto program = bareWorker();
    // Decoders that fail, or succeed but warn as heif-dec does over a file cut short.
    struct Case {
        const char* what;
        const char* script;
        const char* logged;
    };
    // Shell scripts play the decoder. The warning case exits with 0, so the words on its error
    // output alone must be enough to refuse the file; the failure case exits with 1.
    for (const Case& c : {Case{"warning", "echo 'Warning: Unexpected End Of File in item data' >&2\nexit 0\n",
                               "Unexpected End Of File"},
                          Case{"failure", "echo 'Could not decode' >&2\nexit 1\n", "Could not decode"}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        ::chmod(scratch_.c_str(), 0700);
        const auto decoder = root_ / (std::string(c.what) + "-heif-dec");
        // The script becomes a program only with the chmod that follows; without the execute bit
        // the worker could not start it, and the case would no longer test a decoder that ran.
        spit(decoder, std::string("#!/bin/sh\n") + c.script);
        ::chmod(decoder.c_str(), 0700);
        const WorkerResult made = convertWith(program, source, "webp", {"ZENDRY_HEIF_DEC=" + decoder.string()});
        EXPECT_EQ(made.outcome, Outcome::skipped);
        // Both kinds of damage give the same sentence, so the person sees no difference between a
        // warning and a failure.
        EXPECT_EQ(made.message, "This HEIC is damaged or incomplete, so no smaller copy was made.");
        // The decoder's own words must still reach codec.log, the one place where the two causes
        // can be told apart.
        EXPECT_NE(slurp(scratch_ / "codec.log").find(c.logged), std::string::npos);
        EXPECT_FALSE(inScratch("heif-dec.png"));
    }

}

TEST_F(ConversionRun, AGainMapJPEGBecomesAWebPWithoutItsHighlights) {
    // A maximum of 2 means a boost of up to 2^2, or 4 times, where the gain map is white, which is
    // its right half.
    const auto source = bytes("hdr.jpg", gainMapJPEG(photo(192, 144), hdrgmXMP(2)));
    // Guards the test's own input: if the gain map were not recognised, what follows would be the
    // conversion of an ordinary JPEG.
    ASSERT_TRUE(platform::ImageSource::open(source)->hasGainMap());
    const WorkerResult made = convert(source, "webp", {"ZENDRY_KEEP_SCRATCH=1"});
    expectPublished(made, "result.webp", "org.webmproject.webp", 192, 144,
                    "WebP copy \u00B7 Bright HDR highlights aren't kept in the WebP \u00B7 Zendry quality");
    // The wording is pinned as literal text above and compared here with the shared function, so
    // neither can drift from the other unnoticed.
    EXPECT_EQ(made.message, hdrgainmap::publishedWithoutHDR(ImageFormat::webp));
    // djpeg staged the pixels; its PPM is gone.
    EXPECT_TRUE(inScratch("convert-source.png"));
    EXPECT_FALSE(inScratch("convert-source.ppm"));
}

}  // namespace
}  // namespace zendry
