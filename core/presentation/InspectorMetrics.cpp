/*
 * Builds the inspector's rows in display order: the two sizes and the saving come first, and
 * format, pixels and pages follow when there is something to tell. Labels and sizes are put into
 * the requested language here, so the rows hold finished text.
 */
#include "core/presentation/InspectorMetrics.hpp"

#include "core/files/PathName.hpp"
#include "core/imaging/ImageFormat.hpp"
#include "core/imaging/LegacyRaster.hpp"
#include "core/presentation/PreviewChoices.hpp"
#include "core/text/Chrome.hpp"

namespace zendry {

namespace {

// Tries the current image formats before the legacy ones; an extension that neither knows gives
// nullopt.
std::optional<std::string> sourceFormatName(const std::string& sourceName) {
    const std::string ext = pathExtension(sourceName);
    if (auto f = imageformat::fromFileExtension(ext)) return imageformat::title(*f);
    if (auto l = legacyraster::fromFileExtension(ext)) return legacyraster::title(*l);
    return std::nullopt;
}

}  // namespace

InspectorMetrics InspectorMetrics::make(int64_t originalBytes, const std::string& copyTitle, int64_t copyBytes,
                                        const std::string& sourceName, const std::string& artifactExtension,
                                        std::optional<std::pair<int64_t, int64_t>> pixels,
                                        std::optional<int64_t> pages, Language language) {
    using catalogue::text;
    using Tone = Row::Tone;
    InspectorMetrics m;
    m.rows.push_back({text(Chrome::original, language), language::byteCount(language, originalBytes), Tone::plain});
    m.rows.push_back({copyTitle, language::byteCount(language, copyBytes), Tone::plain});
    // The saving row is present either way: with no saving text it says so in the muted tone.
    if (auto saving = PreviewChoices::savingText(copyBytes, originalBytes, language))
        m.rows.push_back({text(Chrome::inspectorSaving, language), *saving, Tone::saving});
    else
        m.rows.push_back({text(Chrome::inspectorSaving, language), text(Chrome::inspectorNotSmaller, language), Tone::muted});

    const std::string formatLabel = text(Chrome::inspectorFormat, language);
    // PDF is tested first and shows no arrow. An extension that is neither PDF nor a known image
    // format adds no format row.
    if (asciiLower(artifactExtension) == "pdf") {
        m.rows.push_back({formatLabel, "PDF", Tone::plain});
    } else if (auto copy = imageformat::fromFileExtension(artifactExtension)) {
        const std::string copyName = imageformat::title(*copy);
        const auto source = sourceFormatName(sourceName);
        // The arrow appears only when the source format is known and has a different title;
        // otherwise the copy's format stands alone.
        const std::string value = !source || *source == copyName ? copyName : *source + " \u2192 " + copyName;
        m.rows.push_back({formatLabel, value, Tone::plain});
    }
    // Both sides must be at least 1, so a missing or zero size leaves the row out.
    if (pixels && pixels->first >= 1 && pixels->second >= 1)
        m.rows.push_back({text(Chrome::inspectorPixels, language),
                          std::to_string(pixels->first) + " \u00D7 " + std::to_string(pixels->second), Tone::plain});
    // A single page is not worth a row, so the count shows from 2 up.
    if (pages && *pages >= 2) m.rows.push_back({text(Chrome::inspectorPages, language), std::to_string(*pages), Tone::plain});
    return m;
}

}  // namespace zendry
