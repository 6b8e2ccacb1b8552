#pragma once

#include "core/presentation/UpdateActivity.hpp"
#include "core/presentation/UpdateProgress.hpp"
#include "core/text/Language.hpp"

#include <optional>
#include <string>

namespace zendry {

// The update pill of the window; none when no pill is shown.
struct UpdateControl {
    struct Pill {
        std::string title;
        bool isEnabled = false;
        std::optional<std::string> reason;  // why the pill is disabled, for its help text
        std::optional<double> progress;     // none for an indeterminate bar or no bar
        bool operator==(const Pill&) const = default;
    };

    std::optional<Pill> pill;

    // `busy` is true while the queue is not idle: an update restarts the application.
    UpdateControl(const UpdateActivity& activity, bool busy, const std::optional<UpdateProgress>& progress,
                  Language language);

    bool operator==(const UpdateControl&) const = default;
};

// The plain model of a reminder of an available update, kept beside the pill's model. Texts in the current
// language, or in the one given.
struct UpdateReminder {
    std::optional<std::string> version;
    bool busy = false;

    static UpdateReminder none() { return {}; }

    bool isVisible() const { return version.has_value(); }
    bool isActionable() const { return version.has_value() && !busy; }

    std::string title(Language language) const;
    std::string detail(Language language) const;
    static std::string actionTitle(Language language);
    std::string title() const { return title(language::current()); }
    std::string detail() const { return detail(language::current()); }
    static std::string actionTitle() { return actionTitle(language::current()); }

    bool operator==(const UpdateReminder&) const = default;
};

}  // namespace zendry
