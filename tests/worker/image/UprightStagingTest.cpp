/*
 * Checks how stageUpright treats a run's working copy: formats the worker handles itself stay as
 * they are, GIF, TIFF and BMP are replaced in place by upright PNG data, and unsuitable files are
 * refused by an exception. Each case gets its own scratch folder and a StagingContext from
 * contextFor, and the input must be written to workingCopy before the call. The last two tests go
 * below that level, to orientPixels on raw buffers and to rotateJPEGLossless with a counted tool
 * runner.
 */
#include "worker/image/UprightStaging.hpp"

#include <gtest/gtest.h>

#include "StagedTools.hpp"
#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/TestImageWriters.hpp"

namespace zendry {
namespace {

using namespace testimages;

// Turns the thrown sentence into a value the table can compare. An exception of another type
// passes through and fails the test.
std::string refusalOf(const StagingContext& c) {
    try {
        stageUpright(c);
    } catch (const ZendryError& e) {
        return e.what();
    }
    return "";
}

TEST(UprightStaging, LeavesTheFiveKeptFormatsUntouched) {
    const Pixels rgba = pattern(16, 8, 4);
    TempDir dir;
    const Bitmap b = bitmapOf(16, 8, 4, rgba, AlphaKind::straight);
    // The encoder writes to a path, so the HEIC is made in a separate folder and read back as
    // bytes like the other rows.
    ASSERT_EQ(platform::writeHEIC(b, dir / "h.heic", 0.8), platform::EncodeStatus::written);
    struct Row {
        const char* extension;
        std::vector<uint8_t> bytes;
    };
    // The last row is plain text: bytes that are no image are also passed over without a refusal.
    const Row rows[] = {
        {"png", pngBytes(b)},
        {"jpg", jpegBytes(16, 8, 3, pattern(16, 8, 3))},
        {"webp", webpBytes(16, 8, rgba)},
        {"avif", avifBytes(16, 8, rgba, true)},
        {"heic", readFile(dir / "h.heic")},
        {"txt", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extension);
        TempDir scratch;
        StagingContext c = testtools::contextFor(scratch.path, row.extension);
        writeFile(c.workingCopy, row.bytes);
        EXPECT_EQ(stageUpright(c), std::nullopt);
        // The result alone would not show a rewrite with equal pixels, so the bytes are compared
        // too.
        EXPECT_EQ(readFile(c.workingCopy), row.bytes);
        EXPECT_FALSE(std::filesystem::exists(scratch / "prepared.png"));
    }
}

TEST(UprightStaging, RefusesWhatItCannotStage) {
    TempDir dir;
    writeTiff(dir / "two.tif", {TiffPage(), TiffPage()});
    std::vector<uint8_t> bigGif = gifBytes(4, 4, 1);
    // A GIF keeps its screen size in bytes 6 to 9, low byte first: 40 1F is 8000 and 89 13 is
    // 5001. That makes 40,008,000 pixels, just over the limit, while the file stays tiny.
    bigGif[6] = 0x40, bigGif[7] = 0x1F, bigGif[8] = 0x89, bigGif[9] = 0x13;  // screen 8000 × 5001
    std::vector<uint8_t> cut = gifBytes(8, 8, 1);
    // The last byte of a GIF is its trailer. The picture data before it is whole, so this refusal
    // rests on the missing trailer alone.
    cut.pop_back();  // no trailer
    struct Row {
        const char* name;
        const char* extension;
        std::vector<uint8_t> bytes;
        std::string refusal;
    };
    // The last row sets both width bytes to zero, which must be reported as unknown dimensions and
    // not as damage.
    const Row rows[] = {
        {"two-frame GIF", "gif", gifBytes(8, 8, 2), refusals::animatedImage()},
        {"two-page TIFF", "tiff", readFile(dir / "two.tif"), refusals::multiPageTIFF()},
        {"GIF over 40 megapixels", "gif", bigGif, refusals::tooManyPixels(8000, 5001, "GIF", 40)},
        {"GIF without its trailer", "gif", cut, refusals::damaged("GIF")},
        {"GIF without width", "gif", [] { auto g = gifBytes(4, 4, 1); g[6] = g[7] = 0; return g; }(), refusals::unknownDimensions()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir scratch;
        StagingContext c = testtools::contextFor(scratch.path, row.extension);
        writeFile(c.workingCopy, row.bytes);
        EXPECT_EQ(refusalOf(c), row.refusal);
        EXPECT_EQ(readFile(c.workingCopy), row.bytes) << "the working copy is unchanged";
    }
}

TEST(UprightStaging, RewritesLegacyRastersAsUprightPngs) {
    struct Row {
        const char* name;
        const char* extension;
        std::function<void(const std::filesystem::path&)> write;
        LegacyRaster kind;
        int width, height;
        Pixels expected;  // upright RGB pixels
    };
    // The pattern turned a quarter clockwise: row y of the result is column y read bottom to top.
    const Pixels stored = pattern(30, 20, 3);
    Pixels turned(stored.size());
    // The result is 20 wide and 30 high. Its pixel (x, y) comes from stored row 19 - x and column
    // y, so the top left comes from the bottom left of the original, and the top right from its
    // top left.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c) turned[(size_t(y) * 20 + x) * 3 + c] = stored[(size_t(19 - x) * 30 + y) * 3 + c];
    // Orientation 6 needs a quarter turn, so the sides swap from 30 × 20 to 20 × 30. Orientation 9
    // lies outside the valid range of 1 to 8, and its pixels must stay in place.
    const Row rows[] = {
        {"one-page TIFF turned by its orientation", "tif", [](auto p) { writeTiff(p, {TiffPage(30, 20, 3, 8, PHOTOMETRIC_RGB, 6)}); },
         LegacyRaster::tiff, 20, 30, turned},
        {"BMP in its stored order", "bmp", [](auto p) { writeFile(p, bmpBytes(30, 20)); }, LegacyRaster::bmp, 30, 20, stored},
        {"TIFF with orientation 9 counts as upright", "tiff",
         [](auto p) { writeTiff(p, {TiffPage(30, 20, 3, 8, PHOTOMETRIC_RGB, 9)}); }, LegacyRaster::tiff, 30, 20, stored},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir scratch;
        StagingContext c = testtools::contextFor(scratch.path, row.extension);
        row.write(c.workingCopy);
        // The returned kind names the original format, which can no longer be read from the
        // working copy once it holds PNG data.
        EXPECT_EQ(stageUpright(c), row.kind);
        platform::ImageSource png = *platform::ImageSource::open(c.workingCopy);
        EXPECT_EQ(png.typeIdentifier(), "public.png") << "the working copy keeps its name but holds PNG data";
        std::optional<Bitmap> image = png.createImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, row.width);
        EXPECT_EQ(image->height, row.height);
        // The component count is fixed before the comparison below, because an added alpha channel
        // would shift the bytes.
        ASSERT_EQ(image->components, 3);
        EXPECT_EQ(std::memcmp(image->pixels.data(), row.expected.data(), row.expected.size()), 0);
        EXPECT_FALSE(std::filesystem::exists(scratch / "prepared.png"));
    }
    // A GIF with transparency keeps it, and an animated one is never staged.
    TempDir scratch;
    StagingContext c = testtools::contextFor(scratch.path, "gif");
    writeFile(c.workingCopy, gifBytes(6, 4, 1, 3));
    EXPECT_EQ(stageUpright(c), LegacyRaster::gif);
    // Alpha is read from the rewritten PNG, so this covers the whole way from the GIF to the new
    // file.
    EXPECT_TRUE(platform::ImageSource::open(c.workingCopy)->properties().hasAlpha);
}

TEST(UprightStaging, OrientPixelsChecksItsBuffers) {
    // Six one-byte pixels form two rows, 1 2 3 and 4 5 6, so each expected order can be read off
    // by eye.
    uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    uint8_t dst[6] = {};
    // 3 × 2 into 2 × 3 for orientation 7 (turned, then mirrored top to bottom): the transverse.
    orientPixels({src, 3, 2, 3}, {dst, 2, 3, 2}, 7, 1);
    // The rows become 6 3, 5 2 and 4 1: the first output pixel is the last input pixel, and each
    // input row is read backwards as a column.
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{6, 3, 5, 2, 4, 1}));
    orientPixels({src, 3, 2, 3}, {dst, 2, 3, 2}, 5, 1);
    // Orientation 5 swaps rows and columns only, so the input rows 1 2 3 and 4 5 6 become the two
    // columns.
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{1, 4, 2, 5, 3, 6}));
    try {
        // A quarter turn of 3 × 2 needs a 2 × 3 destination. This one keeps the old shape, and
        // although it has the same number of bytes it must be refused.
        orientPixels({src, 3, 2, 3}, {dst, 3, 2, 3}, 6, 1);
        ADD_FAILURE();
    } catch (const ZendryError& e) {
        EXPECT_STREQ(e.what(), "Could not turn this image upright.");
    }
}

TEST(UprightStaging, LosslessJpegTurns) {
    TempDir scratch;
    StagingContext c = testtools::contextFor(scratch.path, "jpg");
    int runs = 0;
    // The original runner is copied before it is replaced. If the lambda called c.runNamedTool
    // instead, it would call itself without end.
    auto real = c.runNamedTool;
    c.runNamedTool = [&](const std::string& name, const std::vector<std::string>& args) {
        ++runs;
        return real(name, args);
    };
    writeFile(c.workingCopy, jpegBytes(32, 16, 3, pattern(32, 16, 3)));
    // Orientation 1 is already upright and 0 is no valid value. Both give no path, which here
    // means that there is nothing to turn.
    EXPECT_EQ(rotateJPEGLossless(c, 1), std::nullopt);
    EXPECT_EQ(rotateJPEGLossless(c, 0), std::nullopt);
    EXPECT_EQ(runs, 0) << "no turn needs no jpegtran";
    const std::optional<std::filesystem::path> turned = rotateJPEGLossless(c, 6);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->filename(), "rotated-source.jpg");
    // The 32 × 16 source has sides of whole blocks, so it can be turned without loss, and its new
    // width is the old height, 16.
    EXPECT_EQ(platform::ImageSource::open(*turned)->properties().pixelWidth, 16);
    // Edges that are not whole blocks cannot be turned perfectly.
    writeFile(c.workingCopy, jpegBytes(33, 17, 3, pattern(33, 17, 3)));
    // 33 and 17 are not multiples of 8, so blocks at the edge are only partly filled. The same
    // empty result now means that a lossless turn was not possible.
    EXPECT_EQ(rotateJPEGLossless(c, 6), std::nullopt);
    // The turn above left a file of this name in the same folder. It must be gone as well, or a
    // later step could take the old picture for this one.
    EXPECT_FALSE(std::filesystem::exists(scratch / "rotated-source.jpg"));
}

}  // namespace
}  // namespace zendry
