/*
 * Looks up or builds short user-facing texts in the requested language: refusal sentences go
 * through the phrase book, alternatives through the catalogue, and video progress through
 * language::percent.
 */
#include "core/text/LocalizedLabels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/text/Phrasebook.hpp"
#include "core/text/Presented.hpp"

namespace zendry {

std::string refusals::localized(const std::string& sentence, Language language) {
    return phrasebook::localize(sentence, language);
}

std::string alternative::title(Alternative a, Language language) {
    switch (a) {
        case Alternative::webp: return catalogue::text(Presented::altWebP, language);
        case Alternative::jpeg: return catalogue::text(Presented::altJPEG, language);
        case Alternative::keepEditing: return catalogue::text(Presented::altKeepEditing, language);
    }
    // Reached only by a value outside the enumerators the switch names.
    return {};
}

std::optional<std::string> alternative::reason(Alternative a, Language language) {
    if (a == Alternative::jpeg) return catalogue::text(Presented::reasonOpensEverywhere, language);
    return std::nullopt;
}

std::optional<std::string> videoprogress::percent(std::optional<double> fraction, Language language) {
    if (!fraction) return std::nullopt;
    const double p = *fraction * 100;
    // NaN fails the comparison and counts as 0, like a negative share.
    const double held = p >= 0 ? std::min(p, 99.0) : 0.0;
    // Holding the share to 0...99 first keeps this conversion defined; a fraction of 0.426 becomes
    // 42.6 and then 42.
    return language::percent(language, static_cast<int64_t>(std::trunc(held)));
}

}  // namespace zendry
