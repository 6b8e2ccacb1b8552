/*
 * Scores how much of an original's HDR headroom survives in a copy by comparing HDR-to-SDR
 * brightness ratios pixel by pixel, and separately builds the sentences for a copy that loses it.
 */
#include "core/imaging/HDRGainMap.hpp"

#include "core/sentences/Level.hpp"

#include <algorithm>

namespace zendry::hdrgainmap {

std::string notKept(ImageFormat format) {
    return "Bright HDR highlights aren't kept in the " + imageformat::title(format);
}

std::string publishedWithoutHDR(ImageFormat format) {
    std::string published(level::publishedMessage);
    constexpr std::string_view preserved = " \u00B7 original preserved";
    // Each erase shortens the string, so the loop ends once no occurrence is left.
    for (size_t at; (at = published.find(preserved)) != std::string::npos;) published.erase(at, preserved.size());
    std::string sentence = imageformat::title(format) + " copy \u00B7 ";
    if (format == ImageFormat::jpeg) sentence += "opens everywhere \u00B7 ";
    return sentence + notKept(format) + " \u00B7 " + published;
}

namespace {
float brightest(std::span<const float> pixels, size_t at) {
    return std::max({pixels[at], pixels[at + 1], pixels[at + 2]});
}
}  // namespace

std::optional<double> agreement(std::span<const float> sourceSDR, std::span<const float> sourceHDR,
                                std::span<const float> copySDR, std::span<const float> copyHDR) {
    const size_t n = sourceSDR.size();
    if (n == 0 || n % 4 != 0 || sourceHDR.size() != n || copySDR.size() != n || copyHDR.size() != n)
        return std::nullopt;
    double sum = 0;
    int64_t counted = 0;
    for (size_t at = 0; at < n; at += 4) {
        const float standard = brightest(sourceSDR, at);
        // Negated so that a NaN brightness is skipped along with the dark pixels, whose tiny
        // divisor would inflate the ratio.
        if (!(standard > darkest)) continue;
        const float headroom = brightest(sourceHDR, at) / standard;
        if (!(headroom > lift)) continue;
        // Counted before the copy is looked at, so a highlight the copy renders too dark adds 0
        // and lowers the mean instead of dropping out.
        ++counted;
        const float copyStandard = brightest(copySDR, at);
        if (!(copyStandard > darkest)) continue;
        const float copyHeadroom = brightest(copyHDR, at) / copyStandard;
        // Smaller over larger, so excess lift costs as much as lost lift: 2.0 against 1.5 adds
        // 0.75 either way round.
        if (copyHeadroom > 0)
            sum += std::min(headroom, copyHeadroom) / std::max(headroom, copyHeadroom);
    }
    if (counted == 0) return std::nullopt;
    return sum / static_cast<double>(counted);
}

}  // namespace zendry::hdrgainmap
