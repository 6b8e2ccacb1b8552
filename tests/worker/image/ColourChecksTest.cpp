/*
 * Two tests pin the colour decisions taken on a decoded bitmap: which colour mode gets a picture
 * refused, and which profile name, if any, is reported for conversion. The bitmaps are 2 by 2 with
 * nothing drawn in them, because the outcome is meant to follow from components, depth, colour
 * space, alpha and float alone. Each test walks a table of rows, then checks the throwing path on
 * its own by comparing the caught ZendryError's text with the sentence from refusals.
 */
#include "worker/image/ColourChecks.hpp"

#include <gtest/gtest.h>

#include "base/ZendryError.hpp"
#include "platform/image/TestImageWriters.hpp"

namespace zendry {
namespace {

using namespace testimages;
using refusals::ColourMode;

// The colour space is optional so that a row can describe an image with none. Alpha counts in
// comps: grey with alpha is passed as 2.
Bitmap blank(int comps, int bits, std::optional<ColourSpace> colour, AlphaKind alpha = AlphaKind::none, bool isFloat = false) {
    return Bitmap::make(2, 2, comps, bits, alpha, std::move(colour), isFloat);
}

ColourSpace space(ColourModel m, std::vector<uint8_t> icc = {}) { return ColourSpace{m, std::nullopt, std::move(icc), std::nullopt}; }

TEST(ColourChecks, BitmapFactsTakeHdrThenCmykThenDepthThenOther) {
    ColourSpace pq = space(ColourModel::rgb);
    // Transfer code 16 is PQ in the H.273 numbering; the model stays plain RGB, so only this code
    // marks the row as HDR.
    pq.cicp = platform::Cicp{9, 16, 0, true};
    const ColourSpace indexed{ColourModel::indexed, ColourModel::rgb, {}, std::nullopt};
    struct Row {
        const char* name;
        Bitmap image;
        std::optional<ColourMode> verdict;
    };
    // Rows that meet two conditions fix the order of the checks: 16-bit PQ is deep as well as HDR
    // and must give hdr, and 16-bit CMYK is deep too but must give cmyk.
    Row rows[] = {
        {"8-bit RGB", blank(3, 8, space(ColourModel::rgb)), std::nullopt},
        {"8-bit grey with alpha", blank(2, 8, space(ColourModel::grey), AlphaKind::straight), std::nullopt},
        {"indexed over RGB", blank(3, 8, indexed), std::nullopt},
        {"16-bit CMYK", blank(4, 16, space(ColourModel::cmyk)), ColourMode::cmyk},
        {"16-bit RGB", blank(3, 16, space(ColourModel::rgb)), ColourMode::deepBits},
        {"8-bit Lab", blank(3, 8, space(ColourModel::lab)), ColourMode::other},
        {"float RGB", blank(3, 32, space(ColourModel::rgb), AlphaKind::none, true), ColourMode::hdr},
        {"16-bit PQ", blank(3, 16, pq), ColourMode::hdr},
        {"no colour space", blank(1, 8, std::nullopt, AlphaKind::alphaOnly), ColourMode::other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bitmapFacts(row.image), row.verdict);
    }
    // The throwing form must turn the same verdict into its sentence. The rows are picked by
    // position, 3 being 16-bit CMYK and 0 being 8-bit RGB, so a row inserted above them changes
    // what is checked here.
    try {
        checkColourMode(rows[3].image);
        ADD_FAILURE();
    } catch (const ZendryError& e) {
        EXPECT_EQ(e.what(), refusals::cmykImage());
    }
    EXPECT_NO_THROW(checkColourMode(rows[0].image));
}

TEST(ColourChecks, ColourSpaceNameConvertsOnlyWhatDoesNotRenderAsSrgb) {
    // The profile's name goes to colourSpaceName apart from the ICC bytes, which lets a row pair
    // Display P3 colours with an sRGB name and show which of the two decides.
    const ColourSpace p3 = space(ColourModel::rgb, displayP3Profile());
    const ColourSpace srgbLike = space(ColourModel::rgb, srgbLikeProfile("whatever"));
    struct Row {
        const char* name;
        ImageFormat format;
        ColourSpace colour;
        std::string profile;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        // A standard-looking name is trusted without the test, whatever the colours.
        {"PNG named sRGB in any case", ImageFormat::png, p3, "Some SRGB Profile", std::nullopt},
        {"PNG named gray", ImageFormat::png, p3, "Dot Gray", std::nullopt},
        {"PNG without a name", ImageFormat::png, p3, "", std::nullopt},
        {"PNG named linear sRGB that fails", ImageFormat::png, p3, "Linear sRGB", "Linear sRGB"},
        {"PNG with another name that fails", ImageFormat::png, p3, "Display P3", "Display P3"},
        {"PNG with another name that passes", ImageFormat::png, srgbLike, "Camera", std::nullopt},
        {"JPEG named sRGB still tested", ImageFormat::jpeg, p3, "sRGB IEC61966-2.1", "sRGB IEC61966-2.1"},
        {"JPEG without a name that fails", ImageFormat::jpeg, p3, "", "unnamed"},
        {"untagged JPEG", ImageFormat::jpeg, space(ColourModel::rgb), "", std::nullopt},
        {"grey whatever its profile", ImageFormat::jpeg, space(ColourModel::grey), "Display P3", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(colourSpaceName(row.format, blank(3, 8, row.colour), row.profile), row.expected);
    }
    // Transfer code 18 is HLG. A PNG with an empty name passed in the table above even with
    // Display P3 colours, so the name cannot be what throws here.
    ColourSpace hlg = space(ColourModel::grey);
    hlg.cicp = platform::Cicp{9, 18, 0, true};
    try {
        colourSpaceName(ImageFormat::png, blank(1, 8, hlg), "");
        ADD_FAILURE();
    } catch (const ZendryError& e) {
        EXPECT_EQ(e.what(), refusals::hdrImage()) << "HDR is refused before grey passes";
    }
}

}  // namespace
}  // namespace zendry
