#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/presentation/AppAlert.hpp"
#include "core/text/Language.hpp"

namespace zendry::appalert {

// Files were refused on arrival; the title says whether any other file was added. The message is the
// refusal's English sentence, shown in the language.
AppAlert notAdded(const std::string& message, bool addedAny, Language language);

// One copy could not be saved, with the save sentence as the reason.
AppAlert notSaved(const std::string& reason, Language language);

// After saving several copies at once, one reason per copy that failed, in the order of the attempts:
// none when nothing failed; otherwise every failure is counted and only the first reason is shown.
std::optional<AppAlert> notSavedAll(const std::vector<std::string>& reasons, Language language);

}  // namespace zendry::appalert
