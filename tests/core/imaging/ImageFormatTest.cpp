/*
 * Pins down the lookup tables for image formats and for the older raster types: extensions, stored
 * names, type identifiers and size limits. Known values are compared directly, and loops over
 * allCases then send each value out to text and back, so an entry added on one side only is
 * noticed.
 */
#include "core/imaging/ImageFormat.hpp"
#include "core/imaging/LegacyRaster.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

TEST(ImageFormat, FromFileExtension) {
    struct Case {
        const char* extension;
        std::optional<ImageFormat> format;
    };
    // Case is ignored but the text must match as a whole: no leading dot, no "jpe". "heif" and
    // "heic" share one format, while TIFF, GIF and BMP belong to LegacyRaster and give nothing
    // here.
    const Case cases[] = {
        {"JPG", ImageFormat::jpeg}, {"Jpeg", ImageFormat::jpeg}, {"jpeg", ImageFormat::jpeg},
        {"png", ImageFormat::png},  {"PNG", ImageFormat::png},   {".png", std::nullopt},
        {"heif", ImageFormat::heic}, {"HEIC", ImageFormat::heic}, {"webp", ImageFormat::webp},
        {"avif", ImageFormat::avif}, {"tif", std::nullopt},       {"gif", std::nullopt},
        {"bmp", std::nullopt},      {"", std::nullopt},          {"jpe", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(imageformat::fromFileExtension(c.extension), c.format) << c.extension;
}

TEST(ImageFormat, RawValuesNamesAndTypes) {
    // A JPEG copy ends in "jpg" while its stored form is "jpeg".
    EXPECT_EQ(imageformat::fileExtension(ImageFormat::jpeg), "jpg");
    EXPECT_EQ(imageformat::rawValue(ImageFormat::jpeg), "jpeg");
    for (ImageFormat f : imageformat::allCases) {
        // Going back must return the same format. That works for JPEG although its two names
        // differ, because "jpeg" is the stored form and "jpg" the extension.
        EXPECT_EQ(imageformat::fromRawValue(imageformat::rawValue(f)), f);
        EXPECT_EQ(imageformat::fromUTI(imageformat::uti(f)), f);
        EXPECT_EQ(imageformat::fromFileExtension(imageformat::fileExtension(f)), f);
    }
    EXPECT_EQ(imageformat::fromRawValue("JPEG"), std::nullopt);
    EXPECT_EQ(imageformat::fromRawValue("jpg"), std::nullopt);
    // No container is passed, and the general HEIF identifier alone doesn't tell which coding is
    // inside.
    EXPECT_EQ(imageformat::fromUTI(std::string(imageformat::heifUTI)), std::nullopt);
    EXPECT_EQ(imageformat::title(ImageFormat::webp), "WebP");
}

TEST(ImageFormat, CeilingsAtTheirBoundaries) {
    // Each limit is held from both sides. For PNG, 6400 x 6250 = 40,000,000 pixels must fit and
    // one more row, 40,006,400, must not, so the ceiling can't leave that range unnoticed.
    const int64_t png = imageformat::pixelCeiling(ImageFormat::png);
    EXPECT_LE(int64_t{6400} * 6250, png);
    EXPECT_GT(int64_t{6400} * 6251, png);
    EXPECT_LE(16'383, imageformat::sideCeiling(ImageFormat::webp));
    EXPECT_GT(16'384, imageformat::sideCeiling(ImageFormat::webp));
    EXPECT_LE(32'768, imageformat::sideCeiling(ImageFormat::avif));
    EXPECT_GT(32'769, imageformat::sideCeiling(ImageFormat::avif));
    EXPECT_EQ(imageformat::megapixelCeiling(ImageFormat::heic), 120);
    EXPECT_EQ(imageformat::pixelCeiling(ImageFormat::heic), 120'000'000);
    // Sides never bind for the formats without a side limit of their own.
    for (ImageFormat f : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::heic})
        EXPECT_EQ(imageformat::sideCeiling(f), imageformat::pixelCeiling(f));
}

TEST(LegacyRaster, NamesExtensionsAndTypes) {
    struct Case {
        const char* extension;
        std::optional<LegacyRaster> raster;
    };
    const Case cases[] = {{"TIF", LegacyRaster::tiff}, {"Tiff", LegacyRaster::tiff}, {"gif", LegacyRaster::gif},
                          {"BMP", LegacyRaster::bmp},  {"jpg", std::nullopt},        {".gif", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(legacyraster::fromFileExtension(c.extension), c.raster) << c.extension;
    for (const auto extension : legacyraster::fileExtensions)
        EXPECT_TRUE(legacyraster::fromFileExtension(std::string(extension)).has_value()) << extension;
    // The size has to be right before the element at index 2 is read below; BMP is expected there,
    // so the order matters too.
    ASSERT_EQ(legacyraster::utis().size(), 3u);
    for (LegacyRaster r : legacyraster::allCases) {
        EXPECT_EQ(legacyraster::fromUTI(legacyraster::uti(r)), r);
        EXPECT_EQ(legacyraster::fromRawValue(legacyraster::rawValue(r)), r);
    }
    EXPECT_EQ(legacyraster::utis()[2], "com.microsoft.bmp");
    EXPECT_EQ(legacyraster::fromUTI("public.TIFF"), std::nullopt);
    EXPECT_EQ(legacyraster::fromRawValue("tif"), std::nullopt);
}

}  // namespace
}  // namespace zendry
