#pragma once

#include "core/jobs/Job.hpp"
#include "core/text/Language.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zendry {

// The copy picker of a job's preview sheet: which copies are listed, shown, asked for and saved.
struct PreviewChoices {
    struct Choice {
        PreviewSlot slot;
        std::string title;
        std::string sizeLabel;
        bool isSelectable = false;
        std::optional<std::string> saving;
        bool isRequestable = false;
        bool operator==(const Choice&) const = default;
    };

    std::vector<Choice> choices;
    std::optional<PreviewSlot> showing;
    std::string saveTitle;
    std::optional<std::string> savesAs;
    std::optional<std::string> note;

    static PreviewChoices make(const Job& job, const std::optional<PreviewSlot>& requested, Language language);

    bool offersACopy() const;
    std::optional<std::string> showingTitle() const;

    static std::string videoTitle();
    static std::string notRequested();
    static std::string notRequested(Alternative alternative, Language language);
    // "−12%" when the copy is at least one whole percent smaller; no worth-saving threshold here.
    static std::optional<std::string> savingText(int64_t bytes, int64_t originalBytes, Language language);

    bool operator==(const PreviewChoices&) const = default;
};

namespace savehint {
std::string one(const std::optional<std::string>& savesAs, Language language);
std::string all();
}  // namespace savehint

}  // namespace zendry
