/*
 * Builds the short texts that describe one finished result from its name, byte counts and formats.
 * Each text is made on its own and stays unset when its inputs don't support it, so a caller can
 * show whichever are there. The name of the copy and the new format both come from the artifact's
 * extension.
 */
#include "core/presentation/ResultSummary.hpp"

#include "core/files/PathName.hpp"
#include "core/imaging/LegacyRaster.hpp"
#include "core/jobs/Publication.hpp"

namespace zendry {

namespace {
constexpr std::string_view arrow = " \u2192 ";
}

ResultSummary ResultSummary::of(const std::string& sourceName, const std::optional<std::string>& artifact,
                                int64_t originalBytes, int64_t resultBytes, std::optional<ImageFormat> target,
                                Language language) {
    ResultSummary summary;
    // An original size below 1 leaves out both texts, which also keeps the division below away
    // from zero.
    if (originalBytes >= 1) {
        summary.sizes = language::byteCount(language, originalBytes) + std::string(arrow) +
                        language::byteCount(language, resultBytes);
        if (resultBytes < originalBytes) {
            // In 128 bits so that no size overflows, a negative result size included.
            const __int128 saved = static_cast<__int128>(originalBytes) - resultBytes;
            // The division rounds down: 2,100,000 bytes cut to 1,200,000 gives 42, while 1,000 cut
            // to 996 gives 0 and so no text.
            const auto percent = static_cast<int64_t>(saved * 100 / originalBytes);
            if (percent >= 1) summary.reduction = language::saving(language, percent);
        }
    }
    if (artifact)
        summary.savesAs = publication::copyName(sourceName, pathExtension(*artifact), 0,
                                                publication::Naming::besideOriginal);

    const std::string sourceExtension = pathExtension(sourceName);
    const auto artifactFormat = artifact ? imageformat::fromFileExtension(pathExtension(*artifact)) : std::nullopt;
    if (const auto sourceFormat = imageformat::fromFileExtension(sourceExtension)) {
        // The target only tells that a format was asked for; the title shown is that of the
        // artifact's format, which is what was really made.
        if (target && artifactFormat && *artifactFormat != *sourceFormat)
            summary.containerChange =
                imageformat::title(*sourceFormat) + std::string(arrow) + imageformat::title(*artifactFormat);
    } else if (const auto legacy = legacyraster::fromFileExtension(sourceExtension)) {
        // A legacy raster always becomes another format, asked for or not. Without an artifact the arrow
        // points at nothing, so no text is made.
        if (artifactFormat)
            summary.containerChange = legacyraster::title(*legacy) + std::string(arrow) + imageformat::title(*artifactFormat);
    }
    return summary;
}

}  // namespace zendry
