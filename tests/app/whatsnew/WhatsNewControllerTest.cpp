// The launch decision through the controller, on real settings files and notes files: one `launch` is one run.
#include "app/whatsnew/WhatsNewFixture.hpp"

#include <QApplication>
#include <QTest>

#include "app/shell/AppDelegate.hpp"

namespace zendry::whatsnewtest {
namespace {

// Listed oldest first while the tests expect newest first, so the order they see has to come from
// the code under test. Builds 41 and 42 share version 1.2, which gives the merging something to
// merge.
const std::vector<ReleaseNote> kShipped = {
    note("1.1", "40", {"Forty"}),
    note("1.2", "41", {"Forty-one"}, {"small 41"}),
    note("1.2", "42", {"Forty-two"}, {"small 42"}),
    note("1.3", "43", {"Forty-three"}),
};

// A machine on which build 41 ran last, about to start build 42 of version 1.2.
void lastRan41(const Machine& machine) {
    machine.ship(kShipped);
    machine.store(WhatsNew::lastRunBuildKey, 41);
}

// Build 42 is the one shipped note above 41 that this run has reached, so settling with an empty
// list gives the automatic sheet with version 1.2 alone.
std::unique_ptr<WhatsNewController> upgradeTo42(const Machine& machine) {
    lastRan41(machine);
    return machine.launch("1.2", "42");
}

// Each row gets its own Machine, so nothing stored by one row reaches the next. Files come in
// either ahead of `settle` through `filesArrived`, or with it as a list that is not empty.
TEST(WhatsNewLaunch, DecidesFromTheLastRunBuildAndStoresThisOne) {
    const struct {
        const char* name;
        // Kept as JSON so that a row can store the number 40 or the text "40", which must read
        // alike; nullopt leaves the key out of the settings file.
        std::optional<nlohmann::json> lastRun;  // ZendryLastRunBuild before the run
        // The updater's key is the evidence of an earlier run when no build is stored: with it the
        // run counts as an upgrade and shows 1.2, without it as a first run that shows nothing.
        bool updaterRanBefore;
        std::string build;  // this run's
        bool filesBefore;   // files handed over before the decision
        bool listEmpty;
        WhatsNewPresentation presentation;
        std::vector<std::string> versions;
        // A build that does not parse leaves the stored 40 in place, while a downgrade from 50
        // does write the lower 42.
        std::optional<int64_t> storedAfter;
    } rows[] = {
        {"first run ever", std::nullopt, false, "42", false, true, WhatsNewPresentation::nothing, {}, 42},
        {"no build stored but ran before", std::nullopt, true, "42", false, true, WhatsNewPresentation::sheet, {"1.2"}, 42},
        {"same build", 42, false, "42", false, true, WhatsNewPresentation::nothing, {}, 42},
        {"downgrade", 50, true, "42", false, true, WhatsNewPresentation::nothing, {}, 42},
        {"upgrade across builds", 40, false, "43", false, true, WhatsNewPresentation::sheet, {"1.3", "1.2"}, 43},
        {"stored as text", "40", false, "41", false, true, WhatsNewPresentation::sheet, {"1.2"}, 41},
        {"opened with files", 40, false, "42", true, true, WhatsNewPresentation::pill, {"1.2"}, 42},
        {"files dropped in the first second", 40, false, "42", false, false, WhatsNewPresentation::pill, {"1.2"}, 42},
        {"build that does not parse", 40, false, "42a", false, true, WhatsNewPresentation::nothing, {}, 40},
        {"signed build", 40, false, "+41", false, true, WhatsNewPresentation::sheet, {"1.2"}, 41},
        {"build beyond 64 bits", 40, false, "99999999999999999999", false, true, WhatsNewPresentation::nothing, {}, 40},
    };
    // Take the upgrade from 40 to 43: builds 41, 42 and 43 are above the stored one and not beyond
    // this one, so the versions are 1.3 and then 1.2, named once for its two builds.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine machine;
        machine.ship(kShipped);
        if (row.lastRun) machine.store(WhatsNew::lastRunBuildKey, *row.lastRun);
        if (row.updaterRanBefore) machine.store(LaunchHistory::updaterLastCheckKey, 1700000000);
        auto whatsNew = machine.launch("1.2", row.build);
        if (row.filesBefore) whatsNew->filesArrived();
        EXPECT_FALSE(whatsNew->launch());
        whatsNew->settle(row.listEmpty);
        // Stops the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(whatsNew->launch());
        EXPECT_EQ(whatsNew->launch()->presentation, row.presentation);
        EXPECT_EQ(versionsOf(whatsNew->versions()), row.versions);
        EXPECT_EQ(whatsNew->isPresented(), row.presentation == WhatsNewPresentation::sheet);
        EXPECT_EQ(whatsNew->presentedAutomatically(), row.presentation == WhatsNewPresentation::sheet);
        EXPECT_EQ(whatsNew->showsPill(), row.presentation == WhatsNewPresentation::pill);
        const auto stored = machine.stored(WhatsNew::lastRunBuildKey);
        EXPECT_EQ(WhatsNew::recordedBuild(stored), row.storedAfter);
    }
}

// From 40 to 43 the notes of 41 and 42 fall under one entry for 1.2, at index 1 behind 1.3. Within
// it the newer build comes first, in the highlights and in the smaller notes alike.
TEST(WhatsNewLaunch, NotesOfSeveralBuildsMergePerVersionNewestFirst) {
    Machine machine;
    machine.ship(kShipped);
    machine.store(WhatsNew::lastRunBuildKey, 40);
    auto whatsNew = machine.launch("1.3", "43");
    whatsNew->settle(true);
    ASSERT_EQ(whatsNew->versions().size(), 2u);
    const WhatsNewVersion& merged = whatsNew->versions()[1];
    ASSERT_EQ(merged.highlights.size(), 2u);
    EXPECT_EQ(merged.highlights[0].title, "Forty-two");
    EXPECT_EQ(merged.highlights[1].title, "Forty-one");
    EXPECT_EQ(merged.smaller, (std::vector<std::string>{"small 42", "small 41"}));
}

// The first record is well formed and the second has a highlight without its detail. Reading is
// all or nothing, so the good record goes too.
TEST(WhatsNewLaunch, OneBadRecordOrAMissingFileLeavesNoNotes) {
    Machine machine;
    queuetest::writeText(machine.notes, R"([{"version":"1.2","build":"42","highlights":[],"smaller":[]},
                                           {"version":"1.2","build":"42","highlights":[{"title":"no detail"}],"smaller":[]}])");
    machine.store(WhatsNew::lastRunBuildKey, 41);
    auto bad = machine.launch("1.2", "42");
    EXPECT_TRUE(bad->notes().empty());
    bad->settle(true);
    EXPECT_EQ(bad->launch()->presentation, WhatsNewPresentation::nothing);
    // The menu still opens the sheet, on its empty note.
    bad->showFromMenu();
    EXPECT_TRUE(bad->isPresented());
    EXPECT_TRUE(bad->versions().empty());

    fs::remove(machine.notes);
    EXPECT_TRUE(machine.launch("1.2", "42")->notes().empty());
}

TEST(WhatsNewLaunch, TheDecisionAndTheHistoryAreTakenOncePerRun) {
    Machine machine;
    auto whatsNew = upgradeTo42(machine);
    whatsNew->settle(true);
    ASSERT_TRUE(whatsNew->isPresented());
    whatsNew->done();
    // The window appears again: nothing changes.
    whatsNew->settle(false);
    // A second decision would have seen a list that is not empty and shown the pill.
    EXPECT_FALSE(whatsNew->isPresented());
    EXPECT_FALSE(whatsNew->showsPill());

    // A second controller of the same process sees the history as it was before this run.
    Machine other;
    lastRan41(other);
    // One setup means one LaunchRecord behind both controllers. The first stores 42 when it
    // settles; if the second went by that value it would find the same build and show nothing.
    const WhatsNewSetup setup = other.setup("1.2", "42");
    WhatsNewController first(setup), second(setup);
    first.settle(true);
    second.settle(true);
    EXPECT_EQ(versionsOf(second.versions()), std::vector<std::string>{"1.2"});
}

TEST(WhatsNewLaunch, FilesGiveThePillOnlyInPlaceOfTheAutomaticSheet) {
    Machine machine;
    auto whatsNew = upgradeTo42(machine);
    whatsNew->settle(true);
    ASSERT_TRUE(whatsNew->isPresented());
    whatsNew->filesArrived();
    EXPECT_FALSE(whatsNew->isPresented());
    EXPECT_TRUE(whatsNew->showsPill());
    EXPECT_EQ(versionsOf(whatsNew->versions()), std::vector<std::string>{"1.2"});

    // The pill opens the launch notes and goes for the rest of the run; Continue leaves versions alone.
    whatsNew->showFromPill();
    EXPECT_TRUE(whatsNew->isPresented());
    EXPECT_FALSE(whatsNew->showsPill());
    whatsNew->done();
    EXPECT_FALSE(whatsNew->showsPill());
    EXPECT_EQ(versionsOf(whatsNew->versions()), std::vector<std::string>{"1.2"});

    // A sheet the user opened stays when files arrive.
    whatsNew->showFromMenu();
    whatsNew->filesArrived();
    EXPECT_TRUE(whatsNew->isPresented());
    EXPECT_FALSE(whatsNew->showsPill());
}

TEST(WhatsNewLaunch, TheMenuWorksBeforeTheDecisionAndRecordsNothing) {
    Machine machine;
    // The menu goes by the running version and build, not by the last run: 43 is later than this
    // build and 1.1 is another version, so both stay out, while 41 is shown although it ran
    // before.
    machine.ship({note("1.2", "41", {"Earlier"}), note("1.2", "42", {"This one"}), note("1.2", "43", {"Later"}),
                  note("1.1", "40", {"Other version"})});
    machine.store(WhatsNew::lastRunBuildKey, 41);
    auto whatsNew = machine.launch("1.2", "42");
    whatsNew->showFromMenu();
    EXPECT_TRUE(whatsNew->isPresented());
    EXPECT_FALSE(whatsNew->presentedAutomatically());
    ASSERT_EQ(whatsNew->versions().size(), 1u);
    std::vector<std::string> titles;
    for (const auto& h : whatsNew->versions()[0].highlights) titles.push_back(h.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"This one", "Earlier"}));
    EXPECT_FALSE(whatsNew->launch());
    EXPECT_EQ(WhatsNew::recordedBuild(machine.stored(WhatsNew::lastRunBuildKey)), 41);

    // The pill before any decision has nothing to show.
    whatsNew->showFromPill();
    // The call also takes down the sheet that the menu had opened and empties its versions.
    EXPECT_FALSE(whatsNew->isPresented());
    EXPECT_TRUE(whatsNew->versions().empty());
}

TEST(WhatsNewLaunch, EscapeKeepsHowTheSheetWasOpened) {
    Machine machine;
    auto whatsNew = upgradeTo42(machine);
    whatsNew->settle(true);
    // Whether the sheet is up and how it came up are separate states, so the second outlives the
    // first.
    whatsNew->dismissed();
    EXPECT_FALSE(whatsNew->isPresented());
    EXPECT_TRUE(whatsNew->presentedAutomatically());
}

TEST(WhatsNewLaunch, SystemFilesReachTheControllerBeforeTheQueue) {
    Machine machine;
    auto whatsNew = upgradeTo42(machine);
    AppDelegate delegate(*whatsNew);
    // Before the queue is attached: the files wait, and the controller has heard of them.
    delegate.open({"file:///tmp/a.png"});
    EXPECT_EQ(delegate.pending().size(), 1u);
    // The list is still empty here, so it is the earlier `filesArrived` call that turns the sheet
    // into the pill.
    whatsNew->settle(true);
    EXPECT_TRUE(whatsNew->showsPill());
    EXPECT_FALSE(whatsNew->isPresented());
}

}  // namespace
}  // namespace zendry::whatsnewtest
