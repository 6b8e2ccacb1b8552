#pragma once

#include "core/presentation/PreferenceStore.hpp"
#include "core/presentation/ReleaseNote.hpp"
#include "core/text/Language.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// One version as the What's New sheet shows it; the version text is its identity.
struct WhatsNewVersion {
    std::string version;
    std::vector<ReleaseNote::Highlight> highlights;
    std::vector<std::string> smaller;

    const std::string& id() const { return version; }
    bool operator==(const WhatsNewVersion&) const = default;
};

enum class WhatsNewPresentation { nothing, sheet, pill };

// What is known about earlier runs.
struct LaunchHistory {
    std::optional<int64_t> previousBuild;
    bool ranBefore = false;

    // Written by the update controller only: its has-launched-before flag and the time of its last check.
    static constexpr std::string_view updaterLaunchedBeforeKey = "ZendryUpdaterLaunchedBefore";
    static constexpr std::string_view updaterLastCheckKey = "ZendryUpdaterLastCheckTime";

    // Reads the history and records the current build, when known, as the last run's (also after a downgrade).
    static LaunchHistory record(PreferenceStore& preferences, std::optional<int64_t> currentBuild);

    bool operator==(const LaunchHistory&) const = default;
};

// The launch decision: nothing, the sheet, or a pill when the application was opened with files.
struct WhatsNew {
    WhatsNewPresentation presentation = WhatsNewPresentation::nothing;
    std::vector<WhatsNewVersion> versions;

    static constexpr std::string_view lastRunBuildKey = "ZendryLastRunBuild";

    // The notes of the builds since the last run; after a first launch, nothing; with no recorded build on a
    // machine that ran before, the notes of exactly this build.
    WhatsNew(std::optional<int64_t> previousBuild, bool ranBefore, int64_t currentBuild,
             const std::vector<ReleaseNote>& notes, bool launchedWithFiles);
    WhatsNew() = default;

    // A stored preference value as a build number: an integer, or a text trimmed of spaces and tabs, at least 1.
    static std::optional<int64_t> recordedBuild(const std::optional<nlohmann::json>& stored);
    // The notes whose build lies in [first, last], newest build first (stable), grouped by version in the order
    // first met.
    static std::vector<WhatsNewVersion> grouped(const std::vector<ReleaseNote>& notes, int64_t first, int64_t last);
    // What the menu command shows: the launch versions, else the running version's notes up to this build.
    static std::vector<WhatsNewVersion> menu(const WhatsNew& launch, int64_t currentBuild,
                                             const std::string& currentVersion, const std::vector<ReleaseNote>& notes);

    // Texts of the sheet and the pill; the placeholder is the version text.
    static std::string title(const std::string& version, Language language);      // "What's New in Zendry %@"
    static std::string pillTitle(const std::string& version, Language language);  // "What's new in %@"
    static std::string smallerHeading(Language language);  // heads a version's smaller changes
    static std::string emptyNote(Language language);       // stands where a version has nothing to list
    static std::string smallerHeading() { return smallerHeading(language::current()); }
    static std::string emptyNote() { return emptyNote(language::current()); }

    bool operator==(const WhatsNew&) const = default;
};

}  // namespace zendry
