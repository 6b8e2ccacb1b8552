#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/jobs/Job.hpp"
#include "core/text/Language.hpp"

namespace zendry {

// A queue row as a screen reader speaks it: one summary sentence, the result, the state and a label
// for each row action. Built from the row itself, so a row and its speech never disagree.
struct RowSpeech {
    std::string summary;
    std::optional<std::string> result;
    std::string state;
    std::string preview;
    std::string save;
    std::string showCopy;
    std::string remove;
    std::string cancel;
    // Present when the row shows an offer of a JPEG copy.
    std::optional<std::string> shareOffer;

    bool operator==(const RowSpeech&) const = default;

    static RowSpeech of(const Job& job, Language language);

    // "−42%" → "42 percent smaller": the numerals of the text read as one number (0 when they do not
    // make one that fits 64 bits); a text without numerals is returned as it is.
    static std::string spokenSaving(std::string_view saving, Language language);
};

}  // namespace zendry
