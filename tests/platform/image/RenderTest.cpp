#include "platform/image/Render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "TestImageWriters.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/Orientation.hpp"

namespace zendry::platform {
namespace {

using namespace testimages;

TEST(Render, ComparisonRasterAveragesAreasOfPremultipliedSrgb) {
    // 4 × 2 pixels into 2 × 1: each output pixel is the mean of a 2 × 2 block, after premultiplying.
    const Pixels px = {
        200, 100, 0, 255,  0, 0, 0, 255,   10, 10, 10, 0,    50, 50, 50, 0,
        200, 100, 0, 255,  0, 0, 0, 255,   255, 255, 255, 128, 255, 255, 255, 128,
    };
    const Bitmap b = bitmapOf(4, 2, 4, px, AlphaKind::straight);
    std::optional<std::vector<uint8_t>> r = comparisonRaster(b, 2, 1);
    ASSERT_TRUE(r);
    const std::vector<uint8_t> expected = {100, 50, 0, 255, 64, 64, 64, 64};
    EXPECT_EQ(*r, expected);
    // The same size draws every pixel as it is (premultiplied), whatever the layout: grey widens to RGB.
    const Bitmap grey = bitmapOf(2, 1, 1, {7, 250}, AlphaKind::none);
    EXPECT_EQ(*comparisonRaster(grey, 2, 1), (std::vector<uint8_t>{7, 7, 7, 255, 250, 250, 250, 255}));
    // A fractional scale (3 → 2) still covers every source pixel exactly once.
    const Bitmap three = bitmapOf(3, 1, 1, {0, 90, 180}, AlphaKind::none);
    EXPECT_EQ(*comparisonRaster(three, 2, 1), (std::vector<uint8_t>{30, 30, 30, 255, 150, 150, 150, 255}));
}

TEST(Render, LargeRastersDrawnInBandsMatchOneSequentialDrawing) {
    // Large images are drawn band by band on several threads; each band must give the bytes that one
    // pass over the whole image gives, for shrinking, uneven and enlarging scales alike.
    const int w = 1531, h = 977;
    Pixels px(size_t(w) * h * 4);
    uint32_t state = 12345;
    for (auto& v : px) v = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    const Bitmap b = bitmapOf(w, h, 4, px, AlphaKind::straight);
    const ColourSpace srgb = ColourSpace::sRGB();
    const std::optional<PixelMemory> converted = convertPixels(b, PixelFormat{4, AlphaKind::premultiplied, 8}, &srgb);
    ASSERT_TRUE(converted);
    for (const auto& [rw, rh] : {std::pair{1000, 638}, std::pair{997, 31}, std::pair{1531, 977}, std::pair{1700, 1200}}) {
        AreaAverager whole(w, h, rw, rh, 4);
        for (int y = 0; y < h; ++y) whole.addRow(converted->data() + size_t(y) * w * 4);
        const std::optional<std::vector<uint8_t>> banded = comparisonRaster(b, rw, rh);
        ASSERT_TRUE(banded);
        EXPECT_TRUE(*banded == whole.take()) << rw << " x " << rh;
    }
    // A preview drawn from a large raster is averaged in bands too; opaque, it is that average as it is.
    std::vector<uint8_t> raster = *comparisonRaster(b, 1000, 638);
    for (size_t i = 3; i < raster.size(); i += 4) raster[i] = 255;
    AreaAverager whole(1000, 638, 400, 255, 4);
    for (int y = 0; y < 638; ++y) whole.addRow(raster.data() + size_t(y) * 1000 * 4);
    const std::optional<Bitmap> preview = thumbnailFromRaster(raster, 1000, 638, w, h, 1, 400);
    ASSERT_TRUE(preview);
    ASSERT_EQ(std::pair(preview->width, preview->height), std::pair(400, 255));
    const std::vector<uint8_t> expected = whole.take();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), preview->pixels.data()));
}

TEST(Render, LargeConversionsInBandsMatchRowByRow) {
    // A large image is converted band by band, each band with its own transform; every row must come
    // out as converting that row alone gives, through a profile and without one.
    const int w = 1531, h = 977;
    Pixels px(size_t(w) * h * 3);
    uint32_t state = 777;
    for (auto& v : px) v = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    const ColourSpace srgb = ColourSpace::sRGB();
    for (const ColourSpace& space :
         {ColourSpace{ColourModel::rgb, std::nullopt, displayP3Profile(), std::nullopt}, ColourSpace::sRGB()}) {
        const Bitmap b = bitmapOf(w, h, 3, px, AlphaKind::none, space);
        const std::optional<PixelMemory> whole = convertPixels(b, PixelFormat{4, AlphaKind::straight, 8}, &srgb);
        ASSERT_TRUE(whole);
        ASSERT_EQ(whole->size(), size_t(w) * h * 4);
        // One conversion kept for every row, made from another bitmap of the same layout.
        const std::optional<RowConversion> rows =
            RowConversion::make(bitmapOf(w, h, 3, Pixels(px.size()), AlphaKind::none, space),
                                PixelFormat{4, AlphaKind::straight, 8}, &srgb);
        ASSERT_TRUE(rows);
        Pixels converted(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
            const Pixels line(px.begin() + ptrdiff_t(y) * w * 3, px.begin() + ptrdiff_t(y + 1) * w * 3);
            const std::optional<PixelMemory> row =
                convertPixels(bitmapOf(w, 1, 3, line, AlphaKind::none, space), PixelFormat{4, AlphaKind::straight, 8}, &srgb);
            ASSERT_TRUE(row);
            ASSERT_EQ(std::memcmp(row->data(), whole->data() + size_t(y) * w * 4, size_t(w) * 4), 0) << "row " << y;
            rows->convert(b.row(y), converted.data());
            ASSERT_EQ(std::memcmp(converted.data(), whole->data() + size_t(y) * w * 4, size_t(w) * 4), 0) << "row " << y;
        }
    }
}

TEST(Render, ConvertsTaggedColoursToSrgbAndLeavesSrgbAlone) {
    const Pixels red = {255, 0, 0};
    const Bitmap p3 = bitmapOf(1, 1, 3, red, AlphaKind::none, ColourSpace{ColourModel::rgb, std::nullopt, displayP3Profile(), std::nullopt});
    const ColourSpace srgb = ColourSpace::sRGB();
    std::optional<PixelMemory> out = convertPixels(p3, PixelFormat{4, AlphaKind::skipped, 8}, &srgb);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->data()[0], 255);  // P3 red lies outside sRGB: clipped, and green pulled negative to 0
    EXPECT_LE(out->data()[1], 2);
    const Bitmap plain = bitmapOf(1, 1, 3, {12, 34, 56}, AlphaKind::none);
    std::optional<PixelMemory> same = convertPixels(plain, PixelFormat{4, AlphaKind::straight, 8}, &srgb);
    ASSERT_TRUE(same);
    EXPECT_EQ(std::vector<uint8_t>(same->data(), same->data() + 4), (std::vector<uint8_t>{12, 34, 56, 255}));
    // 16-bit sRGB output widens 8-bit samples exactly.
    std::optional<PixelMemory> wide = convertPixels(plain, PixelFormat{4, AlphaKind::skipped, 16}, &srgb);
    ASSERT_TRUE(wide);
    uint16_t first = 0;
    std::memcpy(&first, wide->data(), 2);
    EXPECT_EQ(first, 12 * 257);
    // Lab samples cannot be converted here.
    Bitmap lab = bitmapOf(1, 1, 3, red, AlphaKind::none, ColourSpace{ColourModel::lab, std::nullopt, {}, std::nullopt});
    EXPECT_FALSE(convertPixels(lab, PixelFormat{4, AlphaKind::skipped, 8}, &srgb));
}

TEST(Render, OrientationTurnsAndMirrorsEveryPixelSize) {
    // 3 × 2 source numbered row by row; the expected upright layouts follow the EXIF definitions.
    const std::vector<std::vector<int>> expected = {
        {0, 1, 2, 3, 4, 5},        // 1: 3 × 2
        {2, 1, 0, 5, 4, 3},        // 2
        {5, 4, 3, 2, 1, 0},        // 3
        {3, 4, 5, 0, 1, 2},        // 4
        {0, 3, 1, 4, 2, 5},        // 5: 2 × 3
        {3, 0, 4, 1, 5, 2},        // 6
        {5, 2, 4, 1, 3, 0},        // 7
        {2, 5, 1, 4, 0, 3},        // 8
    };
    for (int bpp : {1, 2, 4}) {
        std::vector<uint8_t> src(6 * bpp);
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < bpp; ++k) src[i * bpp + k] = static_cast<uint8_t>(i * 10 + k);
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << " orientation " << o);
            const bool swap = o >= 5;
            const int dw = swap ? 2 : 3, dh = swap ? 3 : 2;
            std::vector<uint8_t> dst(6 * bpp, 0xEE);
            orient(PixelView{src.data(), 3, 2, size_t(3 * bpp)}, PixelView{dst.data(), dw, dh, size_t(dw * bpp)}, bpp, o);
            for (int i = 0; i < 6; ++i)
                for (int k = 0; k < bpp; ++k) EXPECT_EQ(dst[i * bpp + k], expected[o - 1][i] * 10 + k);
        }
    }
}

TEST(Render, ThumbnailsStandUprightAndNeverGrow) {
    const Bitmap b = bitmapOf(40, 20, 3, pattern(40, 20, 3), AlphaKind::none);
    std::optional<Bitmap> t = thumbnail(b, 6, 10);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 5);
    EXPECT_EQ(t->height, 10);
    std::optional<Bitmap> small = thumbnail(b, 1, 400);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 40);
    EXPECT_EQ(small->height, 20);
}

TEST(ImageEncoding, PngKeepsProfilesAndHeicKeepsAlpha) {
    TempDir dir;
    const ColourSpace p3{ColourModel::rgb, std::nullopt, displayP3Profile(), std::nullopt};
    const Bitmap tagged = bitmapOf(6, 4, 3, pattern(6, 4, 3), AlphaKind::none, p3);
    ASSERT_EQ(writePNG(tagged, dir / "p3.png"), EncodeStatus::written);
    std::optional<ImageSource> s = ImageSource::open(dir / "p3.png");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->properties().profileName, "Display P3");
    EXPECT_EQ(s->createImage()->colour->icc, p3.icc);
    // The sRGB profile Photoshop embeds, which libpng refuses by default, is kept byte for byte.
    const ColourSpace photoshop{ColourModel::rgb, std::nullopt,
                                readFile(std::filesystem::path(ZENDRY_FIXTURES_DIR) / "profiles" / "sRGB-IEC61966-2.1.icc"),
                                std::nullopt};
    ASSERT_EQ(photoshop.icc.size(), 3144u);
    ASSERT_EQ(writePNG(bitmapOf(6, 4, 3, pattern(6, 4, 3), AlphaKind::none, photoshop), dir / "ps.png"),
              EncodeStatus::written);
    EXPECT_EQ(ImageSource::open(dir / "ps.png")->createImage()->colour->icc, photoshop.icc);
    // Made in memory, the same file byte for byte.
    for (const PNGEffort effort : {PNGEffort::standard, PNGEffort::fast, PNGEffort::stored}) {
        ASSERT_EQ(writePNG(tagged, dir / "file.png", effort), EncodeStatus::written);
        EXPECT_EQ(encodePNG(tagged, effort), readFile(dir / "file.png"));
    }
    EXPECT_FALSE(encodePNG(bitmapOf(6, 4, 2, pattern(6, 4, 2), AlphaKind::premultiplied)));

    Pixels rgba = pattern(32, 32, 4);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = (i / 4) % 32 < 16 ? 0 : 255;
    ASSERT_EQ(writeHEIC(bitmapOf(32, 32, 4, rgba, AlphaKind::straight), dir / "a.heic", 0.8), EncodeStatus::written);
    std::optional<Bitmap> back = ImageSource::open(dir / "a.heic")->createImage();
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->hasAlpha());
    EXPECT_LE(back->pixels.data()[3], 8);
    EXPECT_GE(back->row(0)[20 * 4 + 3], 247);
    const Bitmap grey = bitmapOf(16, 16, 1, pattern(16, 16, 1), AlphaKind::none);
    ASSERT_EQ(writeHEIC(grey, dir / "g.heic", 0.8), EncodeStatus::written);
    std::optional<Bitmap> g = ImageSource::open(dir / "g.heic")->createImage();
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->row(15)[15 * g->components], pattern(16, 16, 1)[255], 12);

    // An unwritable destination fails and leaves nothing behind.
    EXPECT_EQ(writePNG(tagged, dir / "missing" / "x.png"), EncodeStatus::failed);
    EXPECT_EQ(writeHEIC(grey, dir / "missing" / "x.heic", 0.8), EncodeStatus::failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace zendry::platform
