/*
 * Tests how a source is made ready for an encoder when it is turned or its colours are not sRGB. A
 * fixture writes the bytes as a job's working copy and decodes them, then the preparation step
 * gets that image with its orientation and profile name. It answers with nothing when no work is
 * needed, with a restaged source when the working copy itself was rewritten upright, or with a
 * separate prepared PNG. The tests look at the directory too, since leftovers of the decoders must
 * not stay there.
 */
#include "worker/image/PreparedSource.hpp"

#include <gtest/gtest.h>

#include "StagedTools.hpp"
#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/TestImageWriters.hpp"
#include "worker/image/OutputValidation.hpp"

namespace zendry {
namespace {

using namespace testimages;

// Holds a working copy on disk together with what was decoded from it. The scratch directory lives
// as long as this object, so the paths in the context are valid only while it exists.
struct Source {
    TempDir scratch;
    StagingContext context;
    Bitmap image;
    std::optional<std::string> profileName;
    int orientation = 1;

    // The bytes must be a readable image, because the decode is used at once. Orientation and
    // profile are read from the written file, just as they would be for a real job.
    Source(const std::string& extension, const std::vector<uint8_t>& bytes) {
        context = testtools::contextFor(scratch.path, extension);
        writeFile(context.workingCopy, bytes);
        platform::ImageSource s = openImageSource(context.workingCopy);
        image = std::move(*s.createImage());
        orientation = platform::uprightOrientation(s.properties().orientation);
        if (s.properties().profileName) profileName = s.properties().profileName;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(scratch.path)) names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare the whole list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(PreparedSource, AnUprightSrgbSourceNeedsNothing) {
    Source s("png", pngBytes(bitmapOf(8, 8, 3, pattern(8, 8, 3), AlphaKind::none)));
    EXPECT_FALSE(decodeWithTool(s.context, ImageFormat::png, s.image, 1, std::nullopt));
    // The working copy alone remains: the early answer comes without staging any file.
    EXPECT_EQ(s.files(), std::vector<std::string>{"source-copy.png"});
}

TEST(PreparedSource, DisplayP3JpegIsDecodedDitheredAndStagedForTheEncoder) {
    // The picture is upright, so its profile is the only reason to prepare it.
    Source s("jpg", jpegBytes(24, 16, 3, pattern(24, 16, 3), jpegTagged(displayP3Profile())));
    ASSERT_EQ(s.profileName, "Display P3");
    std::optional<PreparedSource> p = decodeWithTool(s.context, ImageFormat::jpeg, s.image, 1, s.profileName);
    ASSERT_TRUE(p);
    ASSERT_TRUE(pngURL(*p));
    EXPECT_EQ(s.files(), (std::vector<std::string>{"codec.log", "jpeg-source.icc", "jpeg-source.ppm", "prepared.png", "source-copy.jpg"}));
    // The staged profile is sRGB and not the source's Display P3, because the staged pixels are
    // already converted. Pairing them with the old profile would shift the colours.
    EXPECT_EQ(readFile(s.scratch / "jpeg-source.icc"), ColourSpace::sRGBProfileData());
    platform::ImageSource prepared = openImageSource(s.scratch / "prepared.png");
    EXPECT_EQ(prepared.properties().profileName, platform::kSRGBProfileName);
    // The PPM holds the same pixels as the prepared PNG.
    MappedPixels ppm = readPPM(s.scratch / "jpeg-source.ppm", 24, 16);
    const Bitmap& image = preparedImage(*p);
    ASSERT_EQ(image.components, 3);
    // The PPM reader returns four bytes per pixel and the prepared image has three, hence the two
    // strides. Equal values show that both files come from one dithered conversion.
    for (int i = 0; i < 24 * 16; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(ppm.data()[i * 4 + c], image.pixels.data()[i * 3 + c]);
}

TEST(PreparedSource, JpegTurnsLosslesslyWhenItCanAndDecodesWhenItCannot) {
    // A lossless turn moves whole JPEG blocks. 32 × 16 divides evenly into them, while 33 × 17
    // below leaves partial blocks at the edges and has to be decoded instead.
    Source whole("jpg", jpegBytes(32, 16, 3, pattern(32, 16, 3), jpegOriented(6)));
    std::optional<PreparedSource> r = decodeWithTool(whole.context, ImageFormat::jpeg, whole.image, 6, std::nullopt);
    ASSERT_TRUE(r);
    ASSERT_TRUE(std::holds_alternative<RestagedSource>(*r));
    EXPECT_EQ(preparedImage(*r).width, 16);
    EXPECT_EQ(preparedImage(*r).height, 32);
    // Later steps read the working copy from disk, so it has to agree with the 16 × 32 image
    // returned above.
    EXPECT_EQ(openImageSource(whole.context.workingCopy).properties().pixelWidth, 16) << "the working copy is turned";

    Source ragged("jpg", jpegBytes(33, 17, 1, pattern(33, 17, 1), jpegOriented(6)));
    std::optional<PreparedSource> d = decodeWithTool(ragged.context, ImageFormat::jpeg, ragged.image, 6, std::nullopt);
    ASSERT_TRUE(d);
    ASSERT_TRUE(pngURL(*d));
    const Bitmap& turned = preparedImage(*d);
    EXPECT_EQ(turned.width, 17);
    EXPECT_EQ(turned.height, 33);
    EXPECT_EQ(turned.components, 3) << "a grey JPEG comes back from djpeg as RGB";
    // The decoder's own output is only a step on the way and is removed once the prepared PNG
    // exists.
    EXPECT_FALSE(std::filesystem::exists(ragged.scratch / "prepare-djpeg.ppm"));
    EXPECT_EQ(openImageSource(ragged.context.workingCopy).properties().pixelWidth, 33) << "the working copy is unchanged";
}

TEST(PreparedSource, PngIsRestagedUprightInPlace) {
    const Pixels rgb = pattern(6, 4, 3);
    Source s("png", withChunk(pngBytes(bitmapOf(6, 4, 3, rgb, AlphaKind::none)), "eXIf", exifWithOrientation(3)));
    // Confirms that the orientation chunk was really read; without it the source would count as
    // upright and nothing would be tested.
    ASSERT_EQ(s.orientation, 3);
    std::optional<PreparedSource> p = decodeWithTool(s.context, ImageFormat::png, s.image, s.orientation, std::nullopt);
    ASSERT_TRUE(p);
    ASSERT_TRUE(std::holds_alternative<RestagedSource>(*p));
    std::optional<Bitmap> now = openImageSource(s.context.workingCopy).createImage();
    ASSERT_TRUE(now);
    // Turned half around: the last pixel comes first.
    EXPECT_EQ(std::memcmp(now->pixels.data(), rgb.data() + rgb.size() - 3, 3), 0);
    // The upright PNG replaces the working copy, so no second file is written, unlike for a JPEG
    // that must be decoded.
    EXPECT_FALSE(std::filesystem::exists(s.scratch / "prepared.png"));

    // Grey with alpha keeps two components.
    Source g("png", withChunk(pngBytes(bitmapOf(6, 4, 2, pattern(6, 4, 2), AlphaKind::straight)), "eXIf", exifWithOrientation(6)));
    std::optional<PreparedSource> gp = decodeWithTool(g.context, ImageFormat::png, g.image, g.orientation, std::nullopt);
    ASSERT_TRUE(gp);
    EXPECT_EQ(preparedImage(*gp).components, 2);
    // A quarter turn of 6 × 4 gives width 4.
    EXPECT_EQ(preparedImage(*gp).width, 4);
}

TEST(PreparedSource, AvifIsNotTurnedTwiceAndWebpKeepsItsOrientation) {
    Source a("avif", avifBytes(16, 8, pattern(16, 8, 4), true, avifTurned(3, std::nullopt)));
    // Three quarter turns one way equal one the other way, which is orientation 6.
    ASSERT_EQ(a.orientation, 6);
    std::optional<PreparedSource> ap = decodeWithTool(a.context, ImageFormat::avif, a.image, a.orientation, std::nullopt);
    ASSERT_TRUE(ap);
    // One quarter turn makes 16 × 8 into 8 × 16. No turn, or a second one on top of the first,
    // would both give 16 × 8 again, so the size catches either mistake.
    EXPECT_EQ(preparedImage(*ap).width, 8);
    EXPECT_EQ(preparedImage(*ap).height, 16);
    EXPECT_FALSE(std::filesystem::exists(a.scratch / "prepare-avifdec.png"));

    Source w("webp", webpBytes(16, 8, pattern(16, 8, 4), webpOriented(6)));
    std::optional<PreparedSource> wp = decodeWithTool(w.context, ImageFormat::webp, w.image, w.orientation, std::nullopt);
    ASSERT_TRUE(wp);
    // The orientation handed over is applied to the decoded pixels; losing it on the way would
    // leave the width at 16.
    EXPECT_EQ(preparedImage(*wp).width, 8);
    EXPECT_EQ(preparedImage(*wp).height, 16);
    EXPECT_FALSE(std::filesystem::exists(w.scratch / "prepare-dwebp.png"));
}

TEST(PreparedSource, AFailingDecoderRefusesAsDamagedAndLeavesNothing) {
    Source w("webp", webpBytes(16, 8, pattern(16, 8, 4), webpOriented(6)));
    // The file is cut in half only after the fixture has decoded it. The image in memory is still
    // whole, so the failure can come only from the tool that reads the working copy.
    std::vector<uint8_t> broken = readFile(w.context.workingCopy);
    broken.resize(broken.size() / 2);
    writeFile(w.context.workingCopy, broken);
    try {
        decodeWithTool(w.context, ImageFormat::webp, w.image, 6, std::nullopt);
        ADD_FAILURE();
    } catch (const ZendryError& e) {
        EXPECT_EQ(e.what(), refusals::damaged("WebP"));
    }
    // The decoder's output path must be cleared when it fails, or a partial picture could be taken
    // for a result.
    EXPECT_FALSE(std::filesystem::exists(w.scratch / "prepare-dwebp.png"));
}

TEST(PreparedSource, HeicAndConversionFailuresNameTheProfile) {
    // HEIC is prepared from its own decode, converted to sRGB.
    TempDir dir;
    const ColourSpace p3{ColourModel::rgb, std::nullopt, displayP3Profile(), std::nullopt};
    // The profile is embedded in the HEIC itself, so the fixture has to find its name by reading
    // the file.
    ASSERT_EQ(platform::writeHEIC(bitmapOf(16, 16, 3, pattern(16, 16, 3), AlphaKind::none, p3), dir / "p3.heic", 0.8),
              platform::EncodeStatus::written);
    Source h("heic", readFile(dir / "p3.heic"));
    std::optional<PreparedSource> hp = decodeWithTool(h.context, ImageFormat::heic, h.image, 1, h.profileName);
    ASSERT_TRUE(hp);
    ASSERT_TRUE(pngURL(*hp));
    EXPECT_EQ(openImageSource(*pngURL(*hp)).properties().profileName, platform::kSRGBProfileName);

    // A profile lcms2 cannot read cannot be converted.
    const ColourSpace broken{ColourModel::rgb, std::nullopt, {9, 9, 9}, std::nullopt};
    try {
        // Goes straight to the preparation step with a handmade 2 × 2 bitmap. The name in the
        // refusal comes from the argument, as the three profile bytes cannot supply one.
        prepareSource(h.context, bitmapOf(2, 2, 3, Pixels(12, 1), AlphaKind::none, broken), 1, true, "Mystery", std::nullopt);
        ADD_FAILURE();
    } catch (const ZendryError& e) {
        EXPECT_EQ(e.what(), refusals::profileNotConvertible("Mystery"));
    }
}

TEST(PreparedSource, DitheredConversionIsExactAtTheEndsAndRepeatable) {
    Bitmap deep = Bitmap::make(64, 3, 3, 16, AlphaKind::none, ColourSpace::sRGB());
    auto* s = reinterpret_cast<uint16_t*>(deep.pixels.data());
    // Row 0 is white, row 1 black, and row 2 a ramp from 0 to 63,000 whose values mostly fall
    // between two 8-bit levels, where the dither decides.
    for (int x = 0; x < 64; ++x) {
        for (int c = 0; c < 3; ++c) {
            s[(0 * 64 + x) * 3 + c] = 65535;
            s[(1 * 64 + x) * 3 + c] = 0;
            s[(2 * 64 + x) * 3 + c] = static_cast<uint16_t>(x * 1000);
        }
    }
    std::optional<MappedPixels> a = convertToSRGBDithered(deep);
    std::optional<MappedPixels> b = convertToSRGBDithered(deep);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), 64u * 3 * 4);
    for (int x = 0; x < 64; ++x) {
        for (int c = 0; c < 3; ++c) {
            // White scales to exactly 255 × 65536, and noise below 65536 cannot lift it to the
            // next level. Black plus the same noise stays below 65536 and shifts down to 0.
            EXPECT_EQ(a->data()[(0 * 64 + x) * 4 + c], 255);
            EXPECT_EQ(a->data()[(1 * 64 + x) * 4 + c], 0);
        }
        EXPECT_EQ(a->data()[(2 * 64 + x) * 4 + 3], 255);
    }
    // Equal bytes from two runs mean the noise depends on the pixel's position and not on a
    // running random state.
    EXPECT_EQ(std::memcmp(a->data(), b->data(), a->size()), 0);
    // The noise of pixel (1, 2) for red, worked by hand: seed = 73856093 ^ 38699326.
    uint32_t h = 73'856'093u ^ (2u * 19'349'663u);
    // The steps repeat the converter's hash in 32-bit unsigned arithmetic, where the products
    // wrap. Changing its seed, shifts or constants there changes the output and must be matched
    // here.
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    // Folding the two halves together keeps the noise between 0 and 65535, less than one output
    // level.
    const uint32_t noise = (h & 0xFFFF) ^ (h >> 16);
    // 1000 scales to 255,003 in 16.16 fixed point, about 3.89 levels. The result is 4 when the
    // noise is at least 7141 and 3 otherwise, so brighter fractions round up more often.
    EXPECT_EQ(a->data()[(2 * 64 + 1) * 4], static_cast<uint8_t>((uint64_t(1000) * 255 * 65536 / 65535 + noise) >> 16));
}

}  // namespace
}  // namespace zendry
