// The encoders' decisions, run over the staged programs with a runner that records (and sometimes
// answers for) each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "RouteFixtures.hpp"
#include "base/ZendryError.hpp"
#include "core/jobs/DeterministicPresets.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/image/ColourSpace.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/TestImageWriters.hpp"
#include "worker/encoders/AVIFEncoder.hpp"
#include "worker/encoders/JPEGEncoder.hpp"
#include "worker/encoders/PNGEncoder.hpp"
#include "worker/encoders/WebPEncoder.hpp"

namespace zendry::routetest {
namespace {

// An empty argument matches any run of the program; otherwise one run must have both the program
// name and that exact argument.
bool ran(const std::vector<RecordedRun>& runs, const std::string& program, const std::string& argument = "") {
    return std::any_of(runs.begin(), runs.end(), [&](const RecordedRun& r) {
        return r.program == program &&
               (argument.empty() || std::find(r.arguments.begin(), r.arguments.end(), argument) != r.arguments.end());
    });
}

// Bare names in a set, so that a folder can be compared whole whatever order the directory is read
// in.
std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

// Expects a file that opens and decodes, as neither result is checked here; use it on images the
// test has made itself.
platform::Bitmap imageOf(const std::filesystem::path& file) {
    auto source = platform::ImageSource::open(file);
    return std::move(*source->createImage());
}

// A JPEG with the sRGB profile in an APP2 marker, right after its start marker.
std::string withProfile(const std::string& jpeg) {
    const auto& icc = platform::ColourSpace::sRGBProfileData();
    // The length field counts its own 2 bytes and the 14 of identifier and chunk numbers, but not
    // the two marker bytes. It is written high byte first in 16 bits, so one marker can hold a
    // profile of at most 65,519 bytes.
    const size_t length = 2 + 14 + icc.size();
    std::string marker{char(0xFF), char(0xE2), char(length >> 8), char(length & 0xFF)};
    // The explicit 12 keeps the identifier's closing zero byte, which a plain C string would lose.
    // The two ones after it say chunk 1 of 1.
    marker += std::string("ICC_PROFILE\0", 12) + char(1) + char(1);
    marker.append(icc.begin(), icc.end());
    return jpeg.substr(0, 2) + marker + jpeg.substr(2);
}

// Each test gets a new instance, and with it an empty scratch folder and an empty record of runs.
// Contexts made here hold a pointer to that record, so they must not outlive the test.
class Encoders : public ::testing::Test {
protected:
    TempFolder scratch;
    std::vector<RecordedRun> runs;

    EncoderContext context(const std::string& workingCopyName) {
        return stagedContext(scratch.path, scratch / workingCopyName, &runs);
    }
    // Builds the JPEG with the staged cjpeg from a temporary PNG, which is removed again so that
    // the folder holds just the JPEG. Some tests compare the folder's whole contents. The profile
    // is spliced in afterwards, and the bytes are read out before the same file is opened for
    // truncation.
    std::filesystem::path jpeg(const std::string& name, const platform::Bitmap& image, bool profile) {
        const auto png = scratch / (name + ".png");
        savePNG(image, png);
        const auto file = scratch / name;
        make("cjpeg", {"-quality", "90", "-outfile", file.string(), png.string()});
        std::filesystem::remove(png);
        if (profile) {
            const std::string bytes = withProfile(slurp(file));
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        }
        return file;
    }
};

// The bar for a second size of 1100 is 1100 * 10 / 11 = 1000. A one-pass size of exactly 1000
// still loses, and 999 wins.
TEST(JPEGChoice, OnePassWinsOnlyBelowTenElevenths) {
    EXPECT_FALSE(jpegencoder::onePassWins(1000, 1100));
    EXPECT_TRUE(jpegencoder::onePassWins(999, 1100));
    EXPECT_FALSE(jpegencoder::onePassWins(1100, 1100));
}

// Follows the profile through both ways of making a JPEG: as a hint file named to cjpegli, and
// inside the losslessly rewritten file. Both ways share one scratch folder, so the check for
// left-over files at the end covers the two together.
TEST_F(Encoders, JPEGProfileReachesCjpegliAndTheRewriteIsProved) {
    const auto copy = jpeg("source-copy.jpg", photo(320, 240, false), true);
    EXPECT_EQ(jpegencoder::iccProfile(copy), platform::ColourSpace::sRGBProfileData());
    const EncoderContext c = context("source-copy.jpg");
    const platform::Bitmap image = imageOf(copy);

    // The runs are searched only after this succeeds, and the iterator is checked before use, so a
    // route that never reached cjpegli fails the test instead of reading past the record.
    ASSERT_TRUE(jpegencoder::encodeOnePass(c, image, false, false));
    const auto cjpegli = std::find_if(runs.begin(), runs.end(), [](const RecordedRun& r) { return r.program == "cjpegli"; });
    ASSERT_NE(cjpegli, runs.end());
    EXPECT_EQ(cjpegli->arguments.back(), "icc_pathname=" + (scratch / "jpeg-source.icc").string());

    const auto rewrite = scratch / "original-optimized.jpg";
    ASSERT_TRUE(jpegencoder::rewriteLossless(c, copy, rewrite));
    // The rewrite is entered in the context's shared state under its path, which is how later
    // steps can tell that this file is known to be lossless.
    EXPECT_TRUE(c.state->losslessJPEG.count(rewrite));
    EXPECT_EQ(jpegencoder::iccProfile(rewrite), platform::ColourSpace::sRGBProfileData());
    for (const char* gone : {"jpeg-source.ppm", "jpeg-source.pgm", "jpeg-source.icc", "jpeg-compare.ppm", "jpeg-compare.icc"})
        EXPECT_FALSE(std::filesystem::exists(scratch / gone)) << gone;
}

// Two files with the same pixels, one with a profile and one without, must give different digests.
// Equal digests would let a rewrite that dropped the profile pass as lossless. The djpeg
// comparison first shows that the pixels really are equal, so the profile alone makes the
// difference.
TEST_F(Encoders, JPEGDigestCoversTheProfile) {
    const platform::Bitmap pixels = photo(64, 48, false);
    const auto plain = jpeg("plain.jpg", pixels, false);
    const auto tagged = scratch / "tagged.jpg";
    std::ofstream(tagged, std::ios::binary) << withProfile(slurp(plain));
    const EncoderContext c = context("plain.jpg");
    EXPECT_EQ(djpegPixels(plain), djpegPixels(tagged));
    const auto a = jpegencoder::decodeForComparison(c, plain), b = jpegencoder::decodeForComparison(c, tagged);
    // Both digests must exist before they are compared, since a failed decode gives none and the
    // next line dereferences them.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST_F(Encoders, JPEGDigestIsThatOfTheWholeDecodeAndNoneForAFileCutShort) {
    // Large enough that djpeg writes its decode in many pieces while the digest follows it.
    const auto whole = jpeg("whole.jpg", photo(1600, 1200, false), true);
    const EncoderContext c = context("whole.jpg");
    const auto& icc = platform::ColourSpace::sRGBProfileData();
    // Rebuilds the digest by hand in the order that counts: a text line with the profile's length,
    // the profile bytes, then the full PPM output, header included. A change to any of these or to
    // their order changes the digest.
    platform::Sha256 expected;
    expected.update("jpeg-profile-bytes=" + std::to_string(icc.size()) + "\n");
    expected.update(std::span<const uint8_t>(icc.data(), icc.size()));
    const std::string pixels = djpegPixels(whole);
    expected.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size()));
    EXPECT_EQ(jpegencoder::decodeForComparison(c, whole), expected.finish());

    const auto cut = scratch / "cut.jpg";
    // The first 4000 bytes keep the start of the file and lose most of the image data, so djpeg
    // has something to begin with but cannot finish properly. No digest may come from the part it
    // did decode.
    std::ofstream(cut, std::ios::binary) << slurp(whole).substr(0, 4000);
    EXPECT_FALSE(jpegencoder::decodeForComparison(c, cut));
    for (const char* gone : {"jpeg-compare.ppm", "jpeg-compare.icc"})
        EXPECT_FALSE(std::filesystem::exists(scratch / gone)) << gone;
}

// A grey image is handed over as a PGM, which cjpegli must receive as its first argument. Without
// a profile in the source there is nothing to hint at, so no -x option may appear.
TEST_F(Encoders, JPEGWithoutProfileAndGreyGoesThroughAPGMWithoutIccHint) {
    const auto copy = jpeg("source-copy.jpg", greyPhoto(200, 100), false);
    const EncoderContext c = context("source-copy.jpg");
    ASSERT_TRUE(jpegencoder::encodeOnePass(c, imageOf(copy), true, false));
    const auto cjpegli = std::find_if(runs.begin(), runs.end(), [](const RecordedRun& r) { return r.program == "cjpegli"; });
    ASSERT_NE(cjpegli, runs.end());
    EXPECT_EQ(cjpegli->arguments.front(), (scratch / "jpeg-source.pgm").string());
    EXPECT_EQ(std::count(cjpegli->arguments.begin(), cjpegli->arguments.end(), "-x"), 0);
}

TEST_F(Encoders, JPEGStoppedAtTheDeadlineGivesNoCandidateAndSaysSo) {
    const auto copy = jpeg("source-copy.jpg", photo(64, 64, false), false);
    // The decode and the encode are stopped in turn, as each leaves different intermediate files
    // behind.
    for (const std::string stopped : {"djpeg", "cjpegli"}) {
        SCOPED_TRACE(stopped);
        EncoderContext c = context("source-copy.jpg");
        // The original runner is copied out first, because the assignment below replaces it and
        // the new one still needs it for other programs.
        auto real = c.runNamedTool;
        c.runNamedTool = [&](const std::string& name, const EncoderContext::Arguments& a,
                             const std::optional<std::filesystem::path>& o, std::optional<EncoderContext::Clock::time_point> d) {
            // A status of -2 stands for a run ended at its deadline. It is answered here without
            // calling the real runner, so nothing is started or recorded. Both runners are
            // wrapped, so the stop holds whether a program is started by name or by path.
            return name == stopped ? -2 : real(name, a, o, d);
        };
        auto realTool = c.runTool;
        c.runTool = [&](const std::filesystem::path& p, const EncoderContext::Arguments& a,
                        std::optional<EncoderContext::Clock::time_point> d) {
            return p.filename() == stopped ? -2 : realTool(p, a, d);
        };
        EXPECT_FALSE(jpegencoder::encodeOnePass(c, imageOf(copy), false, false));
        EXPECT_TRUE(c.state->searchStopped);
        std::set<std::string> left = filesIn(scratch.path);
        // The log is written by the fixture's runner and not by the encoder, so it does not count
        // as a left-over. Erasing it is harmless when no program got far enough to create one.
        left.erase("codec.log");
        EXPECT_EQ(left, std::set<std::string>{"source-copy.jpg"});
    }
}

// The fifth argument of encode is the size to beat. With an original of one byte no rewrite can be
// smaller, so the result must be refusal, with neither the output nor the intermediate file left.
TEST_F(Encoders, JPEGRewriteNoSmallerThanTheOriginalIsDiscarded) {
    const auto copy = jpeg("source-copy.jpg", photo(200, 150, false), false);
    const EncoderContext c = context("source-copy.jpg");
    // The one-pass run refuses to finish, so the rewrite alone decides; an original of one byte beats it.
    EncoderContext stopped = c;
    stopped.runTool = [](const std::filesystem::path&, const EncoderContext::Arguments&,
                         std::optional<EncoderContext::Clock::time_point>) { return -2; };
    EXPECT_FALSE(jpegencoder::encode(stopped, imageOf(copy), false, false, 1, scratch / "out.jpg"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "out.jpg"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "original-optimized.jpg"));
    // The altered context is a copy that carries the same state pointer, so what its run recorded
    // would show here. A discarded rewrite must not stay listed, or a later file at that path
    // could pass as lossless.
    EXPECT_TRUE(c.state->losslessJPEG.empty());
}

// Three rounds over one image and one folder. Each makes its own context, and the later ones first
// remove the lossless candidate of the round before, so that what they find was made in that
// round.
TEST_F(Encoders, PNGTimeRuleAndPaletteToolFailures) {
    const auto copy = scratch / "source-copy.png";
    savePNG(photo(160, 120, false), copy);
    const platform::Bitmap image = imageOf(copy);
    {
        SCOPED_TRACE("no time left: lossless only");
        EncoderContext c = context("source-copy.png");
        // A budget of zero leaves no room for the lossy candidates, so the palette program must
        // not even be started; the record of runs shows that.
        c.timeBudget = 0;
        EXPECT_EQ(pngencoder::encode(c, image, scratch / "a.png"), PNGRoute::lossless);
        EXPECT_FALSE(ran(runs, "ZendryPalette"));
    }
    {
        SCOPED_TRACE("a declined palette leads to the posterized candidate");
        // The record still holds the runs of the round before, so it is emptied to let the
        // posterize check see this round alone.
        runs.clear();
        std::filesystem::remove(scratch / "png-lossless.png");
        EncoderContext c = context("source-copy.png");
        auto real = c.runNamedTool;
        c.runNamedTool = [&](const std::string& name, const EncoderContext::Arguments& a,
                             const std::optional<std::filesystem::path>& o, std::optional<EncoderContext::Clock::time_point> d) {
            // Only the palette request for 256 colours is declined with status 3. Other calls of
            // the same program, posterize among them, go through to the real one and are recorded.
            if (name == "ZendryPalette" && a.size() == 4 && a[2] == "256") return 3;
            return real(name, a, o, d);
        };
        const PNGRoute route = pngencoder::encode(c, image, scratch / "b.png");
        EXPECT_TRUE(ran(runs, "ZendryPalette", "posterize"));
        // Either the lossless or the posterized file may win on size, so the test rules out only
        // the palette route.
        EXPECT_NE(route, PNGRoute::palette);
        // Only the lossless candidate and the output stay of what the encoder made.
        const auto left = filesIn(scratch.path);
        for (const char* gone : {"png-palette.png", "png-posterized.png", "png-helper.txt", "png-posterize-helper.txt"})
            EXPECT_FALSE(left.count(gone)) << gone;
        EXPECT_TRUE(left.count("png-lossless.png"));
    }
    {
        SCOPED_TRACE("a missing palette tool ends the route");
        std::filesystem::remove(scratch / "png-lossless.png");
        EncoderContext c = context("source-copy.png");
        auto real = c.runNamedTool;
        c.runNamedTool = [&](const std::string& name, const EncoderContext::Arguments& a,
                             const std::optional<std::filesystem::path>& o, std::optional<EncoderContext::Clock::time_point> d) {
            // An absent tool is a fault of the installation and not a declined candidate, so the
            // exception must reach the caller rather than fall back to the lossless file.
            if (name == "ZendryPalette") throw ZendryError("Required codec ZendryPalette is unavailable.");
            return real(name, a, o, d);
        };
        // The try block checks the message as well as the type. The added failure is reached only
        // when encode returns normally.
        try {
            pngencoder::encode(c, image, scratch / "c.png");
            ADD_FAILURE() << "no error";
        } catch (const ZendryError& e) {
            EXPECT_STREQ(e.what(), "Required codec ZendryPalette is unavailable.");
        }
        EXPECT_FALSE(std::filesystem::exists(scratch / "c.png"));
    }
}

// Both rules are tested one pixel apart at their borders: 4,000,000 pixels already take level 3,
// one fewer takes level 4.
TEST_F(Encoders, PNGLevelFollowsThePixelCount) {
    EXPECT_EQ(deterministicpresets::pngLosslessLevelFor(3'999'999), 4);
    EXPECT_EQ(deterministicpresets::pngLosslessLevelFor(4'000'000), 3);
    // Above 31,666,666 pixels the lossy candidates cannot fit the default budget of 100 s.
    EXPECT_LE(pngencoder::lossyEstimateSeconds(31'666'666), 100.0);
    EXPECT_GT(pngencoder::lossyEstimateSeconds(31'666'667), 100.0);
}

// RIFF files built chunk by chunk.
std::string riff(const std::vector<std::pair<std::string, std::string>>& chunks) {
    // RIFF sizes are 32-bit with the low byte first; each conversion to char keeps the lowest 8
    // bits of the shifted value.
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string body = "WEBP";
    for (const auto& [code, payload] : chunks) {
        body += code + le(uint32_t(payload.size())) + payload;
        // Chunks start at even offsets. The padding byte counts toward the file's size but not the
        // chunk's own: the payload "odd" is recorded as 3 and takes 4 bytes, so its chunk fills 12
        // with code and size.
        if (payload.size() % 2) body += '\0';
    }
    // The outer size covers everything after itself, so it includes the four letters WEBP but not
    // the 8 bytes before them.
    return "RIFF" + le(uint32_t(body.size())) + body;
}

TEST_F(Encoders, WebPLosslessnessFromTheContainer) {
    // Cutting off the first 12 bytes (RIFF, size, WEBP) leaves a bare VP8L chunk to nest inside an
    // animation frame.
    const std::string frame = riff({{"VP8L", std::string(9, '\x2f')}}).substr(12);
    // The answer depends on which image chunk is found, past any metadata. A PNG signature also
    // counts as lossless. An animation does not, even with a lossless chunk inside its frame, and
    // neither does a file of 11 bytes, one short of a full RIFF header.
    const std::vector<std::pair<std::string, std::pair<std::string, bool>>> cases{
        {"png signature", {std::string("\x89PNG\r\n\x1a\n", 8) + std::string(8, '\0'), true}},
        {"simple lossless", {riff({{"VP8L", "abcdef"}}), true}},
        {"simple lossy", {riff({{"VP8 ", "abcdef"}}), false}},
        {"extended lossless", {riff({{"VP8X", std::string(10, '\0')}, {"ICCP", "icc"}, {"VP8L", "x"}}), true}},
        {"extended lossy with alpha", {riff({{"VP8X", std::string(10, '\0')}, {"ALPH", "a"}, {"VP8 ", "x"}}), false}},
        {"odd chunk padded", {riff({{"EXIF", "odd"}, {"VP8L", "x"}}), true}},
        {"animated", {riff({{"VP8X", std::string(10, '\0')}, {"ANIM", std::string(6, '\0')}, {"ANMF", frame}}), false}},
        {"short", {"RIFF1234WEB", false}},
        {"not riff", {"GIF89a------", false}},
    };
    for (const auto& [name, c] : cases) {
        const auto file = scratch / "case.webp";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.first;
        EXPECT_EQ(webpencoder::isLossless(file), c.second) << name;
    }
    // A file that cannot be read is answered with false, not with an exception.
    EXPECT_FALSE(webpencoder::isLossless(scratch / "missing.webp"));
}

TEST_F(Encoders, WebPLossyCopyThatFailsLeavesNothing) {
    // A lossy working copy whose reference the lossy copy cannot match: no copy, no file, no sentence.
    const auto decoded = scratch / "decoded.png";
    savePNG(photo(120, 80, false), decoded);
    const auto copy = scratch / "source-copy.webp";
    make("cwebp", {"-quiet", "-q", "90", decoded.string(), "-o", copy.string()});
    const EncoderContext c = context("source-copy.webp");
    platform::Bitmap inverted = imageOf(decoded);
    // Each byte becomes its negative, so 40 turns into 215. A faithful copy of the picture is then
    // far from this reference and has to be refused.
    for (size_t i = 0; i < inverted.pixels.size(); ++i) inverted.pixels.data()[i] = 255 - inverted.pixels.data()[i];
    EXPECT_FALSE(webpencoder::encode(c, decoded, inverted, scratch / "out.webp"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "out.webp"));
}

TEST_F(Encoders, AVIFPresetFollowsRealTransparency) {
    // An alpha channel that is opaque everywhere takes the preset without alpha.
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "transparent" : "opaque alpha");
        // The search below takes the first avifenc run on record, so the opaque round's run must
        // be gone before the transparent one.
        runs.clear();
        platform::Bitmap image = photo(64, 48, true);
        // The ramp made by photo is overwritten: alpha is 255 everywhere, or 0 in the first column
        // alone. Those 48 of 3072 pixels are enough to need the preset with alpha.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) image.row(y)[x * 4 + 3] = (clear && x == 0) ? 0 : 255;
        const auto png = scratch / "in.png";
        savePNG(image, png);
        const EncoderContext c = context("in.png");
        avifencoder::encodeCandidate(c, png, imageOf(png), false);
        const auto avifenc = std::find_if(runs.begin(), runs.end(), [](const RecordedRun& r) { return r.program == "avifenc"; });
        ASSERT_NE(avifenc, runs.end());
        const auto q = std::find(avifenc->arguments.begin(), avifenc->arguments.end(), "--qalpha");
        ASSERT_NE(q, avifenc->arguments.end());
        EXPECT_EQ(*(q + 1), clear ? "100" : "85");
    }
}

// The same AVIF goes in twice. With a prepared decode given, the encoder may not fall back to the
// original and leaves no output; without one it may, and the output is then the working copy byte
// for byte.
TEST_F(Encoders, AVIFWithAGivenDecodeMakesNoCopyOfTheOriginal) {
    const auto png = scratch / "prepared.png";
    savePNG(photo(96, 64, false), png);
    const auto copy = scratch / "source-copy.avif";
    // At quality 10 the original is already very small, which makes it hard for a new encode to
    // win.
    make("avifenc", {"-q", "10", "-s", "9", png.string(), copy.string()});
    const EncoderContext c = context("source-copy.avif");
    EXPECT_FALSE(avifencoder::encode(c, imageOf(png), png, scratch / "given.avif"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "given.avif"));
    const platform::Bitmap original = imageOf(copy);
    ReferencePixels reference(original);
    EXPECT_TRUE(avifencoder::encode(c, original, std::nullopt, scratch / "own.avif", &reference));
    EXPECT_EQ(slurp(scratch / "own.avif"), slurp(copy));
    // The route's check of that copy finds the original's decode and raster as a decode of its own would.
    const std::shared_ptr<CheckedCopy> checked =
        checkOutput(scratch / "own.avif", "public.avif", original.width, original.height, c.state->lastChecked);
    EXPECT_EQ(checked->raster(), referenceRaster(original));
    EXPECT_FALSE(compareRasters(checked->raster(), referenceRaster(original), false));
}

TEST_F(Encoders, AVIFInputNormalizedRowsAtATimeIsTheWholeImagesFile) {
    // Batches of rows, each through its own colour transform, give the file that normalising the
    // whole image gives; a normaliser left unfinished leaves nothing.
    platform::Bitmap image = photo(300, 700, true);
    // A Display P3 profile gives the normaliser a real colour conversion to do, so a difference
    // between batches would show in the bytes.
    image.colour = platform::ColourSpace{platform::ColourModel::rgb, std::nullopt, testimages::displayP3Profile(), std::nullopt};
    avifencoder::normalize(image, scratch / "whole.png");
    {
        avifencoder::RowNormalizer rows(scratch / "rows.png");
        // Each number is the count of rows ready so far, not the size of a batch: the steps add
        // 32, 32, 236, 10, 290, 99 and 1 rows. Together they reach the image's 700, which is what
        // makes the file complete.
        for (const int done : {32, 64, 300, 310, 600, 699, 700}) rows.add(image, done);
        EXPECT_TRUE(rows.complete());
    }
    EXPECT_EQ(slurp(scratch / "rows.png"), slurp(scratch / "whole.png"));
    {
        // The inner block ends the normaliser's life before the folder is checked; with 400 of 700
        // rows added, no file may remain after it.
        avifencoder::RowNormalizer unfinished(scratch / "unfinished.png");
        unfinished.add(image, 400);
        EXPECT_FALSE(unfinished.complete());
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "unfinished.png"));
}

TEST_F(Encoders, AVIFInputMadeWhileAvifdecWritesIsItsDecodeNormalized) {
    // The route's own decode of the working copy is read and normalised while avifdec writes it; the
    // PNG avifenc gets is the one normalising avifdec's finished decode gives.
    const auto png = scratch / "photo.png";
    savePNG(photo(900, 700, true), png);
    const auto copy = scratch / "source-copy.avif";
    make("avifenc", {"-q", "60", "-s", "9", png.string(), copy.string()});
    const EncoderContext c = context("source-copy.avif");
    // Whether a candidate wins does not matter here, so the result is ignored. The test is about
    // the intermediate PNG that the encoder leaves in the scratch folder.
    avifencoder::encode(c, imageOf(copy), std::nullopt, scratch / "own.avif");
    const auto faithful = scratch / "again.png";
    // A separate, finished avifdec run serves as the yardstick. Reading the PNG while it was still
    // being written must not have lost or altered a row, so the two normalised files are compared
    // byte for byte.
    make("avifdec", {"--no-strict", "--depth", "8", copy.string(), faithful.string()});
    avifencoder::normalize(imageOf(faithful), scratch / "expected.png");
    EXPECT_EQ(slurp(scratch / "avif-decoded.png"), slurp(scratch / "expected.png"));
}

}  // namespace
}  // namespace zendry::routetest
