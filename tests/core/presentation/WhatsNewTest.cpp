#include "base/ZendryError.hpp"
#include "core/presentation/WhatsNew.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace zendry {

namespace {

using nlohmann::json;

ReleaseNote note(std::string version, std::string build, std::string highlight = "", std::string smaller = "") {
    ReleaseNote n{std::move(version), std::move(build), {}, {}};
    if (!highlight.empty()) n.highlights.push_back({highlight, highlight + " detail"});
    if (!smaller.empty()) n.smaller.push_back(smaller);
    return n;
}

std::vector<std::string> titles(const std::vector<WhatsNewVersion>& versions) {
    std::vector<std::string> out;
    for (const auto& v : versions) {
        out.push_back(v.version + ":");
        for (const auto& h : v.highlights) out.push_back(h.title);
    }
    return out;
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(ReleaseNote, BuildNumbersAreSignedDecimalTextOnly) {
    struct Case {
        const char* text;
        std::optional<int64_t> build;
    };
    const Case cases[] = {
        {"42", 42},          {"+7", 7},     {"-3", -3},   {"007", 7},       {"9223372036854775807", INT64_MAX},
        {"", std::nullopt},  {"+", std::nullopt},         {"-", std::nullopt}, {"+-1", std::nullopt},
        {"43a", std::nullopt}, {"4.3", std::nullopt},     {" 43", std::nullopt}, {"9223372036854775808", std::nullopt},
        {"0x1f", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(releasenote::buildNumber(c.text), c.build) << c.text;
}

TEST(ReleaseNote, DecodingIsAllOrNothing) {
    const std::string good =
        R"([{"smaller":["s"],"build":"3","extra":1,"version":"1.1","highlights":[{"detail":"d","title":"t","x":0}]}])";
    const auto notes = releasenote::decode(good);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], (ReleaseNote{"1.1", "3", {{"t", "d"}}, {"s"}}));
    EXPECT_EQ(releasenote::decode(releasenote::encode(notes)), notes);

    const char* bad[] = {
        R"([{"version":"1","build":"1","highlights":[]}])",                       // no smaller
        R"([{"version":"1","build":1,"highlights":[],"smaller":[]}])",            // build as a number
        R"([{"version":"1","build":"1","highlights":[{"title":"t"}],"smaller":[]}])",
        R"([{"version":"1","build":"1","highlights":[],"smaller":[null]}])",
        R"([{"version":null,"build":"1","highlights":[],"smaller":[]}])",
        R"({"version":"1","build":"1","highlights":[],"smaller":[]})",
        R"([{"version":"1","build":"1","highlights":[],"smaller":[]},2])",
        "[",
    };
    for (const char* text : bad) EXPECT_THROW(releasenote::decode(text), ZendryError) << text;
    // A file with one bad note is unreadable as a whole; the loader then gives an empty list.
    const auto dir = std::filesystem::temp_directory_path() / ("zendry-notes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "WhatsNew.json") << R"([{"version":"1","build":"1","highlights":[],"smaller":[]},)"
                                         << R"({"version":"1","build":"2","highlights":[]}])";
    EXPECT_TRUE(releasenote::load(dir / "WhatsNew.json").empty());
    EXPECT_TRUE(releasenote::load(dir / "missing.json").empty());
    std::filesystem::remove_all(dir);
}

TEST(ReleaseNote, ShippedNotesAreReadableAndSpeakOfThisPlatform) {
    std::ifstream in(std::string(ZENDRY_STAGE_SHARE) + "/WhatsNew.json");
    ASSERT_TRUE(in) << "WhatsNew.json is not staged";
    std::stringstream text;
    text << in.rdbuf();
    const auto notes = releasenote::decode(text.str());
    ASSERT_FALSE(notes.empty());
    for (const auto& n : notes) {
        const auto build = releasenote::buildNumber(n.build);
        ASSERT_TRUE(build && *build >= 1) << n.build;
        EXPECT_FALSE(n.highlights.empty() && n.smaller.empty()) << n.version;
    }
    for (const char* word : {"Finder", "macOS", "Mac ", "Dock", "Preview"})
        EXPECT_EQ(text.str().find(word), std::string::npos) << word;
}

TEST(WhatsNew, RecordedBuildAcceptsPositiveIntegersAndTrimmedText) {
    struct Case {
        std::optional<json> stored;
        std::optional<int64_t> build;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {json(43), 43},
        {json(0), std::nullopt},
        {json(-3), std::nullopt},
        {json(" \t43\u00A0 "), 43},
        {json("\u200343\u3000"), 43},
        {json("43\n"), std::nullopt},
        {json(""), std::nullopt},
        {json("0"), std::nullopt},
        {json("-3"), std::nullopt},
        {json(43.0), std::nullopt},
        {json(true), std::nullopt},
        {json::array({43}), std::nullopt},
        {json(UINT64_MAX), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WhatsNew::recordedBuild(c.stored), c.build) << (c.stored ? c.stored->dump() : "none");
}

TEST(WhatsNew, LaunchHistoryReadsThenRecordsTheCurrentBuild) {
    MemoryPreferenceStore first;
    EXPECT_EQ(LaunchHistory::record(first, 44), (LaunchHistory{std::nullopt, false}));
    EXPECT_EQ(first.value(WhatsNew::lastRunBuildKey), json(44));
    EXPECT_EQ(LaunchHistory::record(first, 41), (LaunchHistory{44, false}));  // a downgrade is recorded too
    EXPECT_EQ(first.value(WhatsNew::lastRunBuildKey), json(41));
    EXPECT_EQ(LaunchHistory::record(first, std::nullopt), (LaunchHistory{41, false}));
    EXPECT_EQ(first.value(WhatsNew::lastRunBuildKey), json(41));

    MemoryPreferenceStore updated;
    updated.setValue(LaunchHistory::updaterLaunchedBeforeKey, true);
    EXPECT_TRUE(LaunchHistory::record(updated, 44).ranBefore);
    MemoryPreferenceStore checked;
    checked.setValue(LaunchHistory::updaterLaunchedBeforeKey, false);
    checked.setValue(LaunchHistory::updaterLastCheckKey, "2026-12-01T10:00:00Z");
    EXPECT_TRUE(LaunchHistory::record(checked, 44).ranBefore);
    MemoryPreferenceStore unset;
    unset.setValue(LaunchHistory::updaterLaunchedBeforeKey, false);
    EXPECT_FALSE(LaunchHistory::record(unset, 44).ranBefore);
}

TEST(WhatsNew, LaunchDecision) {
    const std::vector<ReleaseNote> notes = {note("2.0", "42", "b42"), note("2.1", "43", "b43"),
                                            note("2.1", "44", "b44"), note("2.2", "45", "b45")};
    struct Case {
        const char* name;
        std::optional<int64_t> previous;
        bool ranBefore;
        bool withFiles;
        WhatsNewPresentation presentation;
        Strings shown;
    };
    using P = WhatsNewPresentation;
    const Case cases[] = {
        {"first launch ever", std::nullopt, false, false, P::nothing, {}},
        {"after an update", 41, false, false, P::sheet, {"2.1:", "b44", "b43", "2.0:", "b42"}},
        {"after an update, opened with files", 41, true, true, P::pill, {"2.1:", "b44", "b43", "2.0:", "b42"}},
        {"relaunch", 44, true, false, P::nothing, {}},
        {"downgrade", 50, true, false, P::nothing, {}},
        {"no record but the updater ran", std::nullopt, true, false, P::sheet, {"2.1:", "b44"}},
        {"opened with files and nothing to show", 44, true, true, P::nothing, {}},
    };
    for (const Case& c : cases) {
        const WhatsNew decision(c.previous, c.ranBefore, 44, notes, c.withFiles);
        EXPECT_EQ(decision.presentation, c.presentation) << c.name;
        EXPECT_EQ(titles(decision.versions), c.shown) << c.name;
    }
}

TEST(WhatsNew, GroupingKeepsFileOrderWithinABuildAndJoinsBothLists) {
    const std::vector<ReleaseNote> notes = {
        note("2.1", "43", "first 43", "s43a"), note("2.0", "42", "b42"), note("2.1", "44", "b44", "s44"),
        note("2.1", "43", "second 43", "s43b"), note("2.1", "", "no build"), note("2.1", "44b", "letter"),
        note("2.1", "43.5", "decimal"),
    };
    const auto versions = WhatsNew::grouped(notes, 42, 44);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(titles(versions), (Strings{"2.1:", "b44", "first 43", "second 43", "2.0:", "b42"}));
    EXPECT_EQ(versions[0].smaller, (Strings{"s44", "s43a", "s43b"}));
    EXPECT_EQ(versions[0].id(), "2.1");
    EXPECT_TRUE(WhatsNew::grouped(notes, 45, 50).empty());
}

TEST(WhatsNew, MenuShowsLaunchVersionsElseTheRunningVersionSoFar) {
    const std::vector<ReleaseNote> notes = {note("2.0", "40", "b40"), note("2.1", "41", "b41"),
                                            note("2.1", "43", "b43"), note("2.1", "44", "b44"),
                                            note("2.1", "x", "bad")};
    const WhatsNew launch(42, true, 43, notes, false);
    EXPECT_EQ(titles(WhatsNew::menu(launch, 43, "2.1", notes)), (Strings{"2.1:", "b43"}));
    const WhatsNew nothing(43, true, 43, notes, false);
    EXPECT_EQ(titles(WhatsNew::menu(nothing, 43, "2.1", notes)), (Strings{"2.1:", "b43", "b41"}));
    EXPECT_TRUE(WhatsNew::menu(nothing, 43, "3.0", notes).empty());
    EXPECT_TRUE(WhatsNew::menu(nothing, 0, "2.1", notes).empty());
}

}  // namespace zendry

namespace zendry {

TEST(WhatsNew, SheetAndPillTextsInBothLanguages) {
    EXPECT_EQ(WhatsNew::title("2.1", Language::english), "What's New in Zendry 2.1");
    EXPECT_EQ(WhatsNew::title("2.1", Language::spanish), "Novedades de Zendry 2.1");
    EXPECT_EQ(WhatsNew::pillTitle("2.1", Language::english), "What's new in 2.1");
    EXPECT_EQ(WhatsNew::pillTitle("2.1", Language::spanish), "Novedades de 2.1");
    EXPECT_EQ(WhatsNew::smallerHeading(Language::spanish), "Y algunas cosas m\u00E1s peque\u00F1as");
    EXPECT_EQ(WhatsNew::emptyNote(Language::english), "Zuv hasn't written this one up yet.");
    EXPECT_EQ(WhatsNew::emptyNote(Language::spanish), "Zuv todav\u00EDa no redact\u00F3 las novedades de esta versi\u00F3n.");
}

}  // namespace zendry
