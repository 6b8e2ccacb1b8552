// The same-format route through the real worker program, on small real images of each format.
#include <gtest/gtest.h>

#include <fstream>

#include "core/imaging/ReadySaving.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/ImageSource.hpp"
#include "tests/worker/encoders/RouteFixtures.hpp"

namespace zendry::routetest {
namespace {

// The worker's result must match this wording to the letter, since expectUnchanged compares whole
// messages.
const std::string noSmaller = "No smaller copy at this quality.";
const std::string published = "Zendry quality · original preserved";
// These names may stay beside the artifact. expectPublished only tests that nothing else stayed,
// so a missing worker.log would not fail, while the two previews are required separately.
const std::set<std::string> keptFiles{"request.json", "result.json", "worker.log", "before.png", "after.png"};

// Each test runs on a new fixture object with its own two folders. Inputs, and the PNG or PPM
// files they are made from, go into sources, while the worker is given scratch. The listing of
// scratch files therefore shows only what the run itself left behind.
class SameFormatRoute : public ::testing::Test {
protected:
    TempFolder sources;
    TempFolder scratch;

    std::filesystem::path png(const std::string& name, const platform::Bitmap& image) {
        const auto file = sources / name;
        savePNG(image, file);
        return file;
    }
    // The bitmap must have one component, or at least three with the colours first.
    std::filesystem::path ppm(const std::string& name, const platform::Bitmap& image) {
        // djpeg-style binary PPM (or PGM for grey) for cjpeg.
        const auto file = sources / name;
        std::ofstream out(file, std::ios::binary);
        const bool grey = image.components == 1;
        out << (grey ? "P5\n" : "P6\n") << image.width << " " << image.height << "\n255\n";
        // Each row is found through row(y), so padding at the end of a row cannot slip into the
        // file. The step is the full pixel size but the write is one or three bytes, so a fourth
        // component is passed over: with 4 components, pixel 2 starts at byte 8 and bytes 8 to 10
        // are written.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                out.write(reinterpret_cast<const char*>(image.row(y) + size_t(x) * image.components), grey ? 1 : 3);
        // The stream closes as the function returns, so the file is complete before cjpeg is
        // started on it.
        return file;
    }

    // A published copy: only the artifact and the kept files stay, and both previews fit in 400 pixels.
    static void expectPublished(const WorkerRun& run, const std::string& artifact) {
        // A failed ASSERT leaves only this helper and the calling test goes on. That is why the
        // tests assert pngRoute again before they dereference it.
        ASSERT_EQ(run.result.outcome, Outcome::ready) << run.result.message;
        EXPECT_EQ(run.result.artifact, artifact);
        EXPECT_LT(run.result.resultBytes, run.result.originalBytes);
        // The reported size is checked against the file on disk, so a number taken from an earlier
        // candidate would be caught.
        EXPECT_EQ(run.result.resultBytes, static_cast<int64_t>(std::filesystem::file_size(run.artifact())));
        // Being smaller by a single byte is not accepted as proof: the two sizes must also pass
        // the saving rule in readysaving.
        EXPECT_TRUE(readysaving::isWorthPublishing(run.result.originalBytes, run.result.resultBytes, true));
        for (const auto& file : run.scratchFiles)
            EXPECT_TRUE(file == artifact || keptFiles.count(file)) << file << " stayed in the scratch folder";
        for (const char* preview : {"before.png", "after.png"}) {
            ASSERT_TRUE(run.scratchFiles.count(preview)) << preview;
            // The longer side must be exactly 400, not merely at most 400. This works because the
            // sources published through this helper are at least 480 pixels on their longer side;
            // a smaller source may not fill the preview.
            const auto [w, h] = sizeOf(run.scratch / preview);
            EXPECT_EQ(std::max(w, h), 400) << preview;
        }
    }
    // An unchanged run reports the original's size as its result size and names neither an
    // artifact nor a PNG route. Files may still lie in the scratch folder, so the tests look at
    // those themselves.
    static void expectUnchanged(const WorkerRun& run, const std::string& message) {
        EXPECT_EQ(run.result.outcome, Outcome::unchanged) << run.result.message;
        EXPECT_EQ(run.result.message, message);
        EXPECT_EQ(run.result.resultBytes, run.result.originalBytes);
        EXPECT_FALSE(run.result.artifact);
        EXPECT_FALSE(run.result.pngRoute);
    }
};

TEST_F(SameFormatRoute, FlatPNGBecomesAnExactSmallerCopy) {
    // libpng's default filters leave a four-colour drawing far from its smallest file.
    const auto source = png("drawing.png", drawing(600, 300, false));
    const WorkerRun run = runWorker(source, scratch.path);
    expectPublished(run, "result.png");
    ASSERT_TRUE(run.result.pngRoute);
    EXPECT_EQ(run.result.message, published);
    EXPECT_EQ(decode(run.artifact()).rgba, decode(source).rgba);
    // 600 × 300 scaled by 400/600 gives 400 × 200, so the preview keeps the proportions.
    EXPECT_EQ(sizeOf(run.scratch / "before.png"), (std::pair<int64_t, int64_t>(400, 200)));
}

TEST_F(SameFormatRoute, TransparentPNGKeepsItsAlphaAndIsNeverPosterized) {
    const auto source = png("alpha.png", photo(480, 320, true));
    const WorkerRun run = runWorker(source, scratch.path);
    expectPublished(run, "result.png");
    ASSERT_TRUE(run.result.pngRoute);
    EXPECT_NE(*run.result.pngRoute, PNGRoute::posterized);
    const Pixels before = decode(source), after = decode(run.artifact());
    ASSERT_EQ(before.rgba.size(), after.rgba.size());
    // Alpha is every fourth byte, starting at byte 3. A lossy route may move it a little, so up to
    // 12 steps of 255 are allowed: 200 may become 188 but not 187. Dividing i by 4 gives the pixel
    // number.
    for (size_t i = 3; i < before.rgba.size(); i += 4)
        ASSERT_LE(std::abs(int(before.rgba[i]) - int(after.rgba[i])), 12) << "pixel " << i / 4;
    // The route is not fixed by this test, but if the worker reports the lossless one, the
    // tolerance no longer applies and all four channels must match.
    if (*run.result.pngRoute == PNGRoute::lossless) {
        EXPECT_EQ(after.rgba, before.rgba);
    }
}

TEST_F(SameFormatRoute, PhotographicPNGTakesALossyRoute) {
    const auto source = png("photo.png", photo(480, 320, false));
    const WorkerRun run = runWorker(source, scratch.path);
    expectPublished(run, "result.png");
    ASSERT_TRUE(run.result.pngRoute);
    // Any lossy route is accepted, so a change in which of them wins does not break the test.
    EXPECT_TRUE(pngroute::isLossy(*run.result.pngRoute)) << pngroute::rawValue(*run.result.pngRoute);
}

TEST_F(SameFormatRoute, OptimalPNGIsKeptWithItsIntermediates) {
    const auto source = png("tiny.png", drawing(16, 16, false));
    // The source is optimised in place at the highest level and stripped of metadata first, which
    // leaves the worker no saving to find. Without this step the drawing could shrink and the run
    // would publish.
    make("oxipng", {"-o", "max", "--strip", "all", source.string()});
    const WorkerRun run = runWorker(source, scratch.path);
    expectUnchanged(run, noSmaller);
    // An unchanged run leaves what it made for the lossless candidate.
    EXPECT_TRUE(run.scratchFiles.count("png-lossless.png"));
    EXPECT_TRUE(run.scratchFiles.count("source-copy.png"));
}

TEST_F(SameFormatRoute, HighQualityJPEGGetsTheOnePassCopy) {
    const auto source = sources / "photo.jpg";
    make("cjpeg", {"-quality", "97", "-outfile", source.string(), ppm("photo.ppm", photo(640, 400, false)).string()});
    const WorkerRun run = runWorker(source, scratch.path);
    expectPublished(run, "result.jpg");
    EXPECT_EQ(run.result.message, published);
    EXPECT_FALSE(run.result.pngRoute);
    // The copy must take less than half of the original: for 100,000 bytes, 49,999 passes and
    // 50,000 fails.
    EXPECT_LT(run.result.resultBytes * 2, run.result.originalBytes);
}

TEST_F(SameFormatRoute, LowQualityJPEGGetsTheLosslessRewrite) {
    // A baseline file without optimised tables: the rewrite saves bytes that a new encode would not.
    const auto source = sources / "low.jpg";
    make("cjpeg", {"-revert", "-baseline", "-quality", "25", "-outfile", source.string(),
                   ppm("low.ppm", photo(640, 400, false)).string()});
    const WorkerRun run = runWorker(source, scratch.path);
    expectPublished(run, "result.jpg");
    // A lossless rewrite changes only how the coefficients are packed, so the pixels must be
    // identical, which a new encode would hardly achieve. Both files go through the same decoder,
    // so its rounding cannot cause a difference.
    EXPECT_EQ(djpegPixels(run.artifact()), djpegPixels(source));
}

TEST_F(SameFormatRoute, GreyJPEGStaysGrey) {
    const auto source = sources / "grey.jpg";
    make("cjpeg", {"-grayscale", "-quality", "97", "-outfile", source.string(),
                   ppm("grey.pgm", greyPhoto(500, 400)).string()});
    const WorkerRun run = runWorker(source, scratch.path);
    expectPublished(run, "result.jpg");
    auto copy = platform::ImageSource::open(run.artifact());
    ASSERT_TRUE(copy);
    const auto image = copy->createImage();
    ASSERT_TRUE(image && image->colour);
    // The colour model is read from the decoded copy, because a grey picture stored as three equal
    // channels would look the same but lose the grey encoding.
    EXPECT_EQ(image->colour->sampleModel(), platform::ColourModel::grey);
}

TEST_F(SameFormatRoute, CutShortJPEGIsRefusedAsDamaged) {
    const auto whole = sources / "whole.jpg";
    make("cjpeg", {"-quality", "90", "-outfile", whole.string(), ppm("cut.ppm", photo(320, 240, false)).string()});
    const std::string bytes = slurp(whole);
    const auto source = sources / "cut.jpg";
    // The first two thirds keep the JPEG's start and lose its tail with the end marker: 30,000
    // bytes become 20,000. The temporary stream closes at the end of this statement, so the worker
    // sees all of the bytes.
    std::ofstream(source, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
    const WorkerRun run = runWorker(source, scratch.path);
    EXPECT_EQ(run.result.outcome, Outcome::skipped);
    EXPECT_EQ(run.result.message, refusals::damaged("JPEG"));
}

TEST_F(SameFormatRoute, LossyWebPBecomesASmallerWebP) {
    const auto source = sources / "photo.webp";
    make("cwebp", {"-quiet", "-q", "98", png("photo.png", photo(600, 400, false)).string(), "-o", source.string()});
    const WorkerRun run = runWorker(source, scratch.path);
    expectPublished(run, "result.webp");
    EXPECT_FALSE(run.result.pngRoute);
}

TEST_F(SameFormatRoute, LosslessWebPKeepsItsTransparencyExactly) {
    const auto source = sources / "drawing.webp";
    // The -exact switch keeps the colours under transparent pixels, and -z 0 is the fastest and
    // weakest lossless level, which leaves the worker room for a smaller file.
    make("cwebp", {"-quiet", "-lossless", "-exact", "-z", "0", png("drawing.png", drawing(600, 400, true)).string(),
                   "-o", source.string()});
    const WorkerRun run = runWorker(source, scratch.path);
    expectPublished(run, "result.webp");
    const Pixels before = decode(source), after = decode(run.artifact());
    ASSERT_EQ(before.rgba.size(), after.rgba.size());
    // Only alpha is compared, and with no tolerance, unlike the PNG test above.
    for (size_t i = 3; i < before.rgba.size(); i += 4) ASSERT_EQ(before.rgba[i], after.rgba[i]) << "pixel " << i / 4;
}

TEST_F(SameFormatRoute, HighQualityAVIFBecomesASmallerAVIF) {
    const auto source = sources / "photo.avif";
    make("avifenc", {"-q", "95", "-s", "8", png("photo.png", photo(480, 320, true)).string(), source.string()});
    const WorkerRun run = runWorker(source, scratch.path);
    expectPublished(run, "result.avif");
    const Pixels before = decode(source), after = decode(run.artifact());
    // The colours may change in a lossy AVIF, but the alpha plane must come through bit for bit.
    for (size_t i = 3; i < before.rgba.size(); i += 4) ASSERT_EQ(before.rgba[i], after.rgba[i]) << "pixel " << i / 4;
}

TEST_F(SameFormatRoute, LeanAVIFIsKeptAndItsCopyOfTheOriginalStays) {
    const auto source = sources / "lean.avif";
    // At quality 20 the source is already so small that a new encode brings no worthwhile saving.
    make("avifenc", {"-q", "20", "-s", "8", png("lean.png", photo(320, 240, false)).string(), source.string()});
    const WorkerRun run = runWorker(source, scratch.path);
    expectUnchanged(run, noSmaller);
    ASSERT_TRUE(run.scratchFiles.count("result.avif"));
    // result.avif is a byte copy of the source here, although the result names no artifact. Its
    // presence in the folder is therefore no sign that a copy was published.
    EXPECT_EQ(slurp(run.scratch / "result.avif"), slurp(source));
}

TEST_F(SameFormatRoute, HEICIsRecompressedByTheSystemEncoder) {
    const auto source = sources / "photo.heic";
    // Quality 1.0 makes a large source, so the system encoder has something to save.
    ASSERT_EQ(platform::writeHEIC(photo(512, 384, false), source, 1.0), platform::EncodeStatus::written);
    const WorkerRun run = runWorker(source, scratch.path);
    expectPublished(run, "result.heic");
    EXPECT_EQ(run.result.message, heicrecompression::published());
}

TEST_F(SameFormatRoute, LeanHEICIsKeptWithoutItsCopy) {
    const auto source = sources / "lean.heic";
    ASSERT_EQ(platform::writeHEIC(photo(256, 192, false), source, 0.1), platform::EncodeStatus::written);
    const WorkerRun run = runWorker(source, scratch.path);
    expectUnchanged(run, noSmaller);
    // This is the opposite of the AVIF case: no result file may remain after an unchanged HEIC
    // run.
    EXPECT_FALSE(run.scratchFiles.count("result.heic"));
}

// Files whose header alone decides: a PNG of declared size with a token image stream, and a lossless
// WebP header.
std::string chunk(const std::string& type, const std::string& data) {
    // PNG stores its numbers with the highest byte first, so 8000 (0x1F40) becomes 00 00 1F 40.
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    uint32_t crc = 0xFFFFFFFFu;
    // The checksum covers the type and the data but not the length field.
    for (unsigned char c : type + data) {
        crc ^= c;
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is set.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The checksum is inverted at the end, as PNG requires. An empty IEND gives length 0 and the
    // well-known checksum AE 42 60 82.
    return be(uint32_t(data.size())) + type + data + be(~crc);
}
std::string declaredPNG(uint32_t width, uint32_t height) {
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // Eight bytes of size and five of format make the 13 bytes of an IHDR: 8 bits per sample,
    // grey, no interlacing.
    const std::string ihdr = be(width) + be(height) + std::string{8, 0, 0, 0, 0};
    // Sixteen letters are not a valid zlib stream, so the header can be read but the pixels can
    // never be decoded.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", std::string(16, 'x')) +
           chunk("IEND", "");
}
std::string declaredWebP(uint32_t width, uint32_t height) {
    // The sides are stored less one, in 14 bits each. 16383 × 1 gives 0x3FFE, and 16384 × 1 gives
    // 0x3FFF, the largest width the field can hold. A side of 0 or above 16384 would spill into
    // other bits.
    const uint32_t bits = (width - 1) | (height - 1) << 14;
    // One signature byte, four size bytes and three zeros make 8 bytes. The length is even, so
    // RIFF needs no padding byte.
    std::string vp8l{char(0x2f), char(bits), char(bits >> 8), char(bits >> 16), char(bits >> 24), 0, 0, 0};
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const std::string body = "WEBP" + std::string("VP8L") + le(uint32_t(vp8l.size())) + vp8l;
    // The RIFF size counts what follows it: 4 + 4 + 4 + 8 = 20 bytes, for a file of 28.
    return "RIFF" + le(uint32_t(body.size())) + body;
}

TEST_F(SameFormatRoute, CeilingsPassAtEqualityAndRefuseAboveIt) {
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::string> refusal;  // none: anything but a size refusal
    };
    // 8000 × 5000 is exactly 40,000,000 pixels, and 201 × 199005 is 40,000,005, the smallest kind
    // of step over the ceiling. For WebP the limit is on the side: 16383 passes and 16384 does
    // not.
    const std::vector<Case> cases{
        {"ceiling.png", declaredPNG(8000, 5000), std::nullopt},
        {"over.png", declaredPNG(201, 199005), refusals::tooManyPixels(201, 199005, "PNG", 40)},
        {"widest.webp", declaredWebP(16383, 1), std::nullopt},
        {"wide.webp", declaredWebP(16384, 1), refusals::sideTooLong(16384, 1, "WebP", 16383)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = sources / c.name;
        std::ofstream(source, std::ios::binary) << c.bytes;
        // Each case gets its own scratch folder, so files left by one run cannot affect the next.
        TempFolder own;
        const WorkerRun run = runWorker(source, own.path);
        // Even the sizes that pass are skipped, because none of these files holds a decodable
        // picture. Only the message tells the two kinds apart.
        EXPECT_EQ(run.result.outcome, Outcome::skipped);
        if (c.refusal) {
            EXPECT_EQ(run.result.message, *c.refusal);
        } else {
            // A size refusal speaks of pixels, so the absence of that word shows that the run got
            // past the ceiling and stopped for another reason.
            EXPECT_EQ(run.result.message.find("pixels"), std::string::npos) << run.result.message;
        }
    }
}

}  // namespace
}  // namespace zendry::routetest
