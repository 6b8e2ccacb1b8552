/*
 * Makes up to three PNG candidates from one working copy and copies the winner to the output. The
 * lossless candidate must succeed, and a failure there throws; a palette or posterized candidate
 * whose tool fails or whose pixels differ too much is dropped and the current best stays. A
 * candidate is decoded again and held against the source before its size counts. Posterizing is
 * tried only when the palette file was not taken, and both share one reference raster and one time
 * estimate.
 */
#include "worker/encoders/PNGEncoder.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/jobs/DeterministicPresets.hpp"
#include "core/sentences/Refusals.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/TransparencyCheck.hpp"

namespace zendry::pngencoder {

namespace {

constexpr const char* pngType = "public.png";

std::string decimal(int value) {
    // Sixteen characters hold any 32-bit int, the longest being -2147483648 with 11. to_chars
    // writes no terminator, so the string ends at the returned pointer.
    std::array<char, 16> text{};
    return std::string(text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr);
}

// "0.75": the limit as the palette tool reads it, independent of any locale.
std::string meanErrorLimit() {
    std::array<char, 16> text{};
    return std::string(text.data(), std::to_chars(text.data(), text.data() + text.size(),
                                                  deterministicpresets::pngPaletteMeanErrorLimit).ptr);
}

std::vector<std::string> oxipngArguments(int level, const std::filesystem::path& file) {
    // With no output path given, oxipng overwrites the file it is handed, so callers must pass a
    // copy they own. The -- ends the options, so a path starting with a dash still reads as a
    // file.
    return {"-o", decimal(level), "--strip", "safe", "--", file.string()};
}

bool fitsTimeRule(const EncoderContext& context, double estimate) {
    // Time already spent counts: an estimate of 35 s after 30 s needs a budget of at least 65 s.
    return estimate + context.elapsedSeconds() <= context.timeBudget;
}

bool isFullyOpaque(const platform::Bitmap& image) {
    const std::optional<MappedPixels> alpha = alphaPlane(image);
    // An image without an alpha plane counts as opaque; otherwise a single sample of 254 is enough
    // to say no.
    if (!alpha) return true;
    const uint8_t* p = alpha->data();
    for (size_t i = 0; i < alpha->size(); ++i)
        if (p[i] != 255) return false;
    return true;
}

bool posterizeWith(const EncoderContext& context, const platform::Bitmap& image,
                   const std::filesystem::path& posterized, const std::filesystem::path& best, ReferencePixels& reference) {
    if (!isFullyOpaque(image)) return false;
    const std::filesystem::path helper = context.file("png-posterize-helper.txt");
    // Only the helper file is removed here; the posterized file is left to the caller, whatever
    // the verdict.
    RemoveOnExit cleanup{{helper}};
    if (context.runNamedTool("ZendryPalette",
                             {context.workingCopy.string(), posterized.string(), "posterize",
                              decimal(deterministicpresets::pngPosterizeStep)},
                             helper, std::nullopt) != 0)
        return false;
    if (context.run("oxipng", oxipngArguments(deterministicpresets::pngPaletteLevel, posterized)) != 0) return false;
    const std::shared_ptr<CheckedCopy> made =
        checkOutput(posterized, pngType, image.width, image.height, context.state->lastChecked);
    // A returned sentence means the comparison failed, so having a value rejects the candidate.
    if (compareRasters(made->raster(), reference.pixels(), true)) return false;
    return fileSize(posterized) < fileSize(best);
}

}  // namespace

// 12 megapixels give 12 * 3 + 5 = 41 seconds.
double lossyEstimateSeconds(int64_t pixels) { return static_cast<double>(pixels) / 1'000'000.0 * 3.0 + 5.0; }

bool posterize(const EncoderContext& context, const platform::Bitmap& image, const std::filesystem::path& posterized,
               const std::filesystem::path& best) {
    ReferencePixels reference(image);
    return posterizeWith(context, image, posterized, best, reference);
}

PNGRoute encode(const EncoderContext& context, const platform::Bitmap& image, const std::filesystem::path& output,
                ReferencePixels* shared) {
    const std::filesystem::path lossless = context.file("png-lossless.png");
    const std::filesystem::path palette = context.file("png-palette.png");
    const std::filesystem::path posterized = context.file("png-posterized.png");
    const std::filesystem::path helper = context.file("png-helper.txt");

    copyItem(context.workingCopy, lossless);
    // These files go when the function is left, by a throw too, so the winner must reach the
    // output before this scope ends.
    RemoveOnExit cleanup{{palette, posterized, helper}};

    const int64_t pixels = static_cast<int64_t>(image.width) * image.height;
    if (context.run("oxipng", oxipngArguments(deterministicpresets::pngLosslessLevelFor(pixels), lossless)) != 0)
        throw ZendryError(refusals::encodeFailed("PNG"));
    {
        const std::shared_ptr<CheckedCopy> made =
            checkOutput(lossless, pngType, image.width, image.height, context.state->lastChecked);
        if (!checkTransparency(image, made->image())) throw ZendryError(ErrorCode::pngTransparencyChanged);
    }
    // On a tie the working copy stays the best, and the route is still reported as lossless.
    std::filesystem::path best = fileSize(lossless) < fileSize(context.workingCopy) ? lossless : context.workingCopy;
    PNGRoute route = PNGRoute::lossless;
    ReferencePixels own(image);
    ReferencePixels& reference = shared ? *shared : own;

    const double estimate = lossyEstimateSeconds(pixels);
    bool paletteTaken = false;
    if (fitsTimeRule(context, estimate)) {
        const bool made =
            context.runNamedTool("ZendryPalette",
                                 {context.workingCopy.string(), palette.string(),
                                  decimal(deterministicpresets::pngPaletteEntries), meanErrorLimit()},
                                 helper, std::nullopt) == 0 &&
            context.run("oxipng", oxipngArguments(deterministicpresets::pngPaletteLevel, palette)) == 0;
        if (made) {
            const std::shared_ptr<CheckedCopy> candidate =
                checkOutput(palette, pngType, image.width, image.height, context.state->lastChecked);
            if (!compareRasters(candidate->raster(), reference.pixels(), true) && fileSize(palette) < fileSize(best)) {
                best = palette;
                route = PNGRoute::palette;
                paletteTaken = true;
            }
        }
    }
    // The same estimate is tested against the time elapsed by now, so a slow palette run can leave
    // no room for posterizing.
    if (!paletteTaken && fitsTimeRule(context, estimate) &&
        posterizeWith(context, image, posterized, best, reference)) {
        best = posterized;
        route = PNGRoute::posterized;
    }
    copyItem(best, output);
    return route;
}

}  // namespace zendry::pngencoder
