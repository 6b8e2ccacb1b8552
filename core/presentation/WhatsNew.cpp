/*
 * Chooses which release notes a launch shows and in what form. LaunchHistory::record reads the
 * build of the last run and then stores the current one; from such a history the constructor picks
 * the notes through grouped and settles on a sheet, a pill or nothing. The menu repeats the
 * launch's notes, or falls back to those of the running version.
 */
#include "core/presentation/WhatsNew.hpp"
#include "core/text/UnicodeText.hpp"

#include "core/text/Phrase.hpp"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zendry {

namespace {

// Spaces and tabs: every Unicode space separator and the tab.
bool isSpaceOrTab(int32_t c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string_view trimSpacesAndTabs(std::string_view text) { return unicodetext::trimmed(text, isSpaceOrTab); }

const Phrase sheetTitle{"What's New in Zendry %@", "Novedades de Zendry %@"};
const Phrase pill{"What's new in %@", "Novedades de %@"};
const Phrase smaller{"And a few smaller things", "Y algunas cosas m\u00E1s peque\u00F1as"};
const Phrase empty{"Zuv hasn't written this one up yet.",
                   "Zuv todav\u00EDa no redact\u00F3 las novedades de esta versi\u00F3n."};

}  // namespace

std::string WhatsNew::title(const std::string& version, Language language) { return sheetTitle.text({version}, language); }
std::string WhatsNew::pillTitle(const std::string& version, Language language) { return pill.text({version}, language); }
std::string WhatsNew::smallerHeading(Language language) { return smaller.text(language); }
std::string WhatsNew::emptyNote(Language language) { return empty.text(language); }

// The stored build may be an integer or a text. A missing value, a fractional number, another type
// and a build below 1 all give none.
std::optional<int64_t> WhatsNew::recordedBuild(const std::optional<nlohmann::json>& stored) {
    if (!stored) return std::nullopt;
    std::optional<int64_t> build;
    if (stored->is_number_integer()) {
        if (stored->is_number_unsigned()) {
            const auto u = stored->get<uint64_t>();
            // A larger unsigned value does not fit int64_t, so it is left out rather than
            // converted.
            if (u <= static_cast<uint64_t>(INT64_MAX)) build = static_cast<int64_t>(u);
        } else {
            build = stored->get<int64_t>();
        }
    } else if (stored->is_string()) {
        build = releasenote::buildNumber(trimSpacesAndTabs(stored->get_ref<const std::string&>()));
    }
    if (build && *build >= 1) return build;
    return std::nullopt;
}

LaunchHistory LaunchHistory::record(PreferenceStore& preferences, std::optional<int64_t> currentBuild) {
    LaunchHistory history;
    // This must be read before setValue below replaces it. A second call in the same launch would
    // therefore report the current build as the previous one.
    history.previousBuild = WhatsNew::recordedBuild(preferences.value(WhatsNew::lastRunBuildKey));
    const auto launchedBefore = preferences.value(updaterLaunchedBeforeKey);
    // Either trace of the updater is enough. It lets an earlier run that recorded no build be told
    // from a first launch.
    history.ranBefore = (launchedBefore && launchedBefore->is_boolean() && launchedBefore->get<bool>()) ||
                        preferences.value(updaterLastCheckKey).has_value();
    if (currentBuild) preferences.setValue(WhatsNew::lastRunBuildKey, *currentBuild);
    return history;
}

// Both bounds are inclusive, and a note whose build cannot be read is dropped. The kept entries
// point into notes, which must stay unchanged until the groups are built.
std::vector<WhatsNewVersion> WhatsNew::grouped(const std::vector<ReleaseNote>& notes, int64_t first, int64_t last) {
    struct Numbered {
        int64_t build;
        const ReleaseNote* note;
    };
    std::vector<Numbered> kept;
    for (const ReleaseNote& note : notes) {
        const auto build = releasenote::buildNumber(note.build);
        if (build && *build >= first && *build <= last) kept.push_back({*build, &note});
    }
    // Newest builds come first; the stable sort leaves notes of the same build in their given
    // order.
    std::stable_sort(kept.begin(), kept.end(), [](const Numbered& a, const Numbered& b) { return a.build > b.build; });

    std::vector<WhatsNewVersion> result;
    for (const Numbered& n : kept) {
        // A version takes the place of its newest build, and older notes join it. Builds 12 (2.1),
        // 11 (2.0) and 10 (2.1) give 2.1 with the notes of 12 and 10, then 2.0.
        auto group = std::find_if(result.begin(), result.end(),
                                  [&](const WhatsNewVersion& v) { return v.version == n.note->version; });
        if (group == result.end()) group = result.insert(result.end(), WhatsNewVersion{n.note->version, {}, {}});
        group->highlights.insert(group->highlights.end(), n.note->highlights.begin(), n.note->highlights.end());
        group->smaller.insert(group->smaller.end(), n.note->smaller.begin(), n.note->smaller.end());
    }
    return result;
}

WhatsNew::WhatsNew(std::optional<int64_t> previousBuild, bool ranBefore, int64_t currentBuild,
                   const std::vector<ReleaseNote>& notes, bool launchedWithFiles) {
    // The previous build's own notes are left out: going from build 10 to 12 shows 11 and 12.
    if (previousBuild) {
        // A relaunch or a downgrade shows nothing.
        if (*previousBuild < currentBuild) versions = WhatsNew::grouped(notes, *previousBuild + 1, currentBuild);
    } else if (ranBefore) {
        // The starting build is unknown here, so only the current build's notes are shown. A first
        // launch reaches neither branch and leaves versions empty.
        versions = WhatsNew::grouped(notes, currentBuild, currentBuild);
    }
    // This also covers an update for which no note matched.
    if (versions.empty())
        presentation = WhatsNewPresentation::nothing;
    else
        presentation = launchedWithFiles ? WhatsNewPresentation::pill : WhatsNewPresentation::sheet;
}

std::vector<WhatsNewVersion> WhatsNew::menu(const WhatsNew& launch, int64_t currentBuild,
                                            const std::string& currentVersion, const std::vector<ReleaseNote>& notes) {
    // After an update the menu shows the same notes as the launch did. A relaunch has none, so the
    // notes of the running version are gathered below.
    if (!launch.versions.empty()) return launch.versions;
    std::vector<ReleaseNote> running;
    for (const ReleaseNote& note : notes) {
        const auto build = releasenote::buildNumber(note.build);
        // Notes of the same version with a later build stay out, as do those whose build cannot be
        // read.
        if (note.version == currentVersion && build && *build <= currentBuild) running.push_back(note);
    }
    // The upper bound is kept at 1 or more so that the range is never reversed.
    return grouped(running, 1, std::max<int64_t>(currentBuild, 1));
}

}  // namespace zendry
