/*
 * Checks the score that compares how strongly a copy and its source brighten from SDR to HDR, then
 * the sentences shown when highlights are lost. Four float buffers, SDR and HDR for source and
 * copy, go through agreement(), which gives a number, or nothing when the source offers no basis
 * for one.
 */
#include "core/imaging/HDRGainMap.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zendry::hdrgainmap {
namespace {
using Pixels = std::vector<float>;
// Builds four floats per pixel, the first channel being the brightest: 0.5 becomes 0.5, 0.25, 0,
// 1.
Pixels grey(std::initializer_list<float> values) {
    Pixels out;
    for (float v : values) out.insert(out.end(), {v, v * 0.5f, 0.0f, 1.0f});
    return out;
}
}  // namespace

TEST(HDRGainMap, AgreementOfHeadrooms) {
    struct Case {
        const char* what;
        Pixels sourceSDR, sourceHDR, copySDR, copyHDR;
        std::optional<double> agreement;
    };
    // A pixel's headroom is HDR over SDR, and the smaller headroom over the larger is its
    // agreement: 1.0/0.5 = 2 against 0.6/0.4 = 1.5 gives 0.75. Pixels are averaged, so a copy
    // pixel that is too dark adds 0 and its matching neighbour 1, which makes 0.5.
    const Case cases[] = {
        {"same headroom", grey({0.5f}), grey({1.0f}), grey({0.5f}), grey({1.0f}), 1.0},
        {"copy lower", grey({0.5f}), grey({1.0f}), grey({0.4f}), grey({0.6f}), 0.75},
        {"copy higher", grey({0.5f}), grey({1.0f}), grey({0.2f}), grey({0.6f}), 2.0 / 3.0},
        {"copy too dark still counts", grey({0.5f, 0.5f}), grey({1.0f, 1.0f}), grey({0.01f, 0.5f}),
         grey({1.0f, 1.0f}), 0.5},
        {"copy without light", grey({0.5f}), grey({1.0f}), grey({0.5f}), grey({0.0f}), 0.0},
        {"dark and flat pixels are not counted", grey({0.02f, 0.5f, 0.5f}), grey({1.0f, 0.51f, 1.0f}),
         grey({0.5f, 0.5f, 0.5f}), grey({0.5f, 0.5f, 0.75f}), 0.75},
        {"all dark", grey({0.02f, 0.01f}), grey({1.0f, 1.0f}), grey({0.5f, 0.5f}), grey({1.0f, 1.0f}), std::nullopt},
        {"no headroom", grey({0.5f}), grey({0.52f}), grey({0.5f}), grey({1.0f}), std::nullopt},
        {"lengths differ", Pixels(8), Pixels(8), Pixels(8), Pixels(12), std::nullopt},
        {"not whole pixels", Pixels(6, 0.5f), Pixels(6, 1.0f), Pixels(6, 0.5f), Pixels(6, 1.0f), std::nullopt},
        {"empty", {}, {}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto a = agreement(c.sourceSDR, c.sourceHDR, c.copySDR, c.copyHDR);
        // A mismatch has to end the test here, because the check below dereferences both
        // optionals.
        ASSERT_EQ(a.has_value(), c.agreement.has_value()) << c.what;
        if (a) {
            EXPECT_NEAR(*a, *c.agreement, 1e-6) << c.what;
        }
    }
}

TEST(HDRGainMap, Sentences) {
    EXPECT_EQ(notKept(ImageFormat::avif), "Bright HDR highlights aren't kept in the AVIF");
    EXPECT_EQ(notKept(ImageFormat::jpeg), jpegNotKept);
    // The bytes C2 B7 are the middle dot in UTF-8. JPEG alone among the formats tested here gets
    // the "opens everywhere" part.
    EXPECT_EQ(publishedWithoutHDR(ImageFormat::jpeg),
              "JPEG copy \xC2\xB7 opens everywhere \xC2\xB7 Bright HDR highlights aren't kept in the JPEG \xC2\xB7 "
              "Zendry quality");
    EXPECT_EQ(publishedWithoutHDR(ImageFormat::webp),
              "WebP copy \xC2\xB7 Bright HDR highlights aren't kept in the WebP \xC2\xB7 Zendry quality");
    EXPECT_TRUE(publishedWithoutHDR(ImageFormat::heic).starts_with("HEIC copy \xC2\xB7 Bright HDR"));
    EXPECT_EQ(heicNotKept, "Original kept \xC2\xB7 a smaller copy would dim its bright HDR highlights");
}

}  // namespace zendry::hdrgainmap
