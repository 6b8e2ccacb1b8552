/*
 * Builds the titles and messages of alerts about files not added and copies not saved. Reasons
 * arrive as English sentences and go through phrasebook::localize, while titles and the sentence
 * with a count come from the Presented catalogue.
 */
#include "core/text/AlertTexts.hpp"

#include <cstdint>

#include "core/text/Phrasebook.hpp"
#include "core/text/Presented.hpp"

namespace zendry::appalert {

AppAlert notAdded(const std::string& message, bool addedAny, Language language) {
    const Presented title = addedAny ? Presented::alertSomeNotAdded : Presented::alertNoneAdded;
    return AppAlert{catalogue::text(title, language), phrasebook::localize(message, language)};
}

AppAlert notSaved(const std::string& reason, Language language) {
    return AppAlert{catalogue::text(Presented::alertNotSaved, language), phrasebook::localize(reason, language)};
}

std::optional<AppAlert> notSavedAll(const std::vector<std::string>& reasons, Language language) {
    if (reasons.empty()) return std::nullopt;
    const std::string first = phrasebook::localize(reasons.front(), language);
    if (reasons.size() == 1) return AppAlert{catalogue::text(Presented::alertOneNotSaved, language), first};
    // Three reasons give the arguments 3 and the first reason, which is localized before it goes
    // into the template.
    return AppAlert{
        catalogue::text(Presented::alertSomeNotSaved, language),
        catalogue::text(Presented::alertSomeNotSavedMessage, {static_cast<int64_t>(reasons.size()), first}, language)};
}

}  // namespace zendry::appalert
