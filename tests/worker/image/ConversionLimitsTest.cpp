/*
 * A table of format pairs and sizes pins the sentence that sizeRefusal returns, or nullopt when
 * the size is allowed.
 */
#include <gtest/gtest.h>

#include "core/sentences/Refusals.hpp"
#include "worker/image/ConversionRoute.hpp"

namespace zendry {
namespace {

// Expected sentences are built by the same refusals functions as elsewhere, so a row pins the
// chosen format, limit and kind of refusal, not the wording.
TEST(ConversionLimits, TheGoverningFormatAndTheSmallerSideCeilingDecide) {
    using F = ImageFormat;
    struct Case {
        F from, to;
        int64_t width, height;
        std::optional<std::string> refusal;
    };
    // Ceilings are inclusive: 8,000 by 5,000 is exactly 40 million pixels and passes, while 8,001
    // by 5,000 is refused; a side of 16,383 passes for WebP. The 20,000 by 10,000 PNG breaks
    // WebP's side limit too, yet must get the pixel sentence, which proves that pixels are tested
    // first.
    const std::vector<Case> cases{
        // A HEIC becoming another format is held to the target's pixel ceiling.
        {F::heic, F::webp, 10'000, 10'000, refusals::tooManyPixels(10'000, 10'000, "WebP", 40)},
        {F::heic, F::avif, 10'000, 10'000, refusals::tooManyPixels(10'000, 10'000, "AVIF", 40)},
        {F::heic, F::jpeg, 10'000, 10'000, refusals::tooManyPixels(10'000, 10'000, "JPEG", 40)},
        {F::heic, F::heic, 10'000, 10'000, std::nullopt},
        // Anything else to its own ceiling, before any side test.
        {F::png, F::webp, 20'000, 10'000, refusals::tooManyPixels(20'000, 10'000, "PNG", 40)},
        {F::png, F::avif, 8'000, 5'000, std::nullopt},
        {F::png, F::avif, 8'001, 5'000, refusals::tooManyPixels(8'001, 5'000, "PNG", 40)},
        // Sides: the smaller ceiling of the two formats.
        {F::png, F::webp, 17'000, 1'000, refusals::sideTooLong(17'000, 1'000, "WebP", 16'383)},
        {F::webp, F::avif, 1'000, 17'000, refusals::sideTooLong(1'000, 17'000, "WebP", 16'383)},
        {F::png, F::webp, 16'383, 1'000, std::nullopt},
        {F::png, F::avif, 17'000, 1'000, std::nullopt},
        {F::png, F::avif, 32'769, 10, refusals::sideTooLong(32'769, 10, "AVIF", 32'768)},
        {F::jpeg, F::avif, 32'768, 10, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(conversionroute::sizeRefusal(c.from, c.to, c.width, c.height), c.refusal)
            << imageformat::title(c.from) << " to " << imageformat::title(c.to) << " " << c.width << "x" << c.height;
}

}  // namespace
}  // namespace zendry
