#include <sys/stat.h>
#include <utime.h>

#include <set>
#include <sstream>

#include "QueueFixture.hpp"
#include "core/scratch/ScratchSweep.hpp"

namespace zendry::queuetest {
namespace {

const std::string unchanged =
    "result {\"version\":1,\"outcome\":\"unchanged\",\"message\":\"No smaller copy at this quality.\","
    "\"originalBytes\":$ORIG,\"resultBytes\":0}\n";

// Copies the states in list order, so one comparison checks both which jobs run and which wait.
std::vector<JobState> states(const QueueModel& model) {
    std::vector<JobState> out;
    for (const Job& job : model.jobs()) out.push_back(job.state);
    return out;
}

TEST(Lanes, ThreeRunAtOnceInQueueOrderEachInItsOwnGroup) {
    Harness harness;
    QueueModel model(harness.services());
    // 16 GiB has room for five lanes of 3 GB, so here the limit of three at once decides.
    ASSERT_EQ(model.laneCount(), 3);  // the shipped rules: three at once, 3 GB a lane, on 16 GiB
    const fs::path records = harness.folder.path / "records";
    fs::create_directory(records);
    std::vector<std::string> urls;
    // Four files for three lanes, so that exactly one has to wait.
    for (int i = 0; i < 4; ++i)
        urls.push_back(fileURL(
            writeText(harness.folder.path / ("p" + std::to_string(i) + ".png"), "record " + records.string() + "\nsleep 1\n" + unchanged)));
    model.add(urls);
    using S = JobState;
    EXPECT_EQ(states(model), (std::vector<S>{S::running, S::running, S::running, S::queued}));
    EXPECT_EQ(model.runningCount(), 3);
    // Each worker leaves a file with its pid and process group. The one-second sleep holds the
    // first three lanes, so the fourth job's record is not expected among those read below.
    ASSERT_TRUE(waitUntil([&] { return std::distance(fs::directory_iterator(records), {}) >= 3; }));
    std::set<std::string> groups;
    for (const auto& entry : fs::directory_iterator(records)) {
        std::istringstream line(readText(entry.path()));
        std::string pid, group;
        line >> pid >> group;
        EXPECT_EQ(pid, group);  // the leader of its own group
        groups.insert(group);
    }
    EXPECT_EQ(groups.size(), 3u);
    ASSERT_TRUE(waitUntil([&] { return settled(model); }));
    EXPECT_EQ(states(model), (std::vector<S>{S::unchanged, S::unchanged, S::unchanged, S::unchanged}));
    // One activity from the first lane to the last, however the lanes overlapped.
    EXPECT_EQ(harness.activitiesBegun, harness.activitiesEnded);
    EXPECT_GE(harness.activitiesBegun, 1);
    model.shutdown();
}

// The images stay queued beside two free lanes while the video runs. The extension is in capitals,
// so this also checks that its case doesn't matter.
TEST(Lanes, AVideoRunsAlone) {
    Harness harness;
    QueueModel model(harness.services());
    const std::string script = "sleep 0.3\n" + unchanged;
    model.add({fileURL(writeText(harness.folder.path / "clip.MP4", script)),
               fileURL(writeText(harness.folder.path / "a.png", script)),
               fileURL(writeText(harness.folder.path / "b.png", script))});
    using S = JobState;
    EXPECT_EQ(states(model), (std::vector<S>{S::running, S::queued, S::queued}));
    ASSERT_TRUE(waitUntil([&] { return model.jobs()[0].state != S::running; }));
    // Both images are running as soon as the video is seen to have ended: its finish starts every
    // job that now fits, not just the next one.
    EXPECT_EQ(states(model), (std::vector<S>{S::unchanged, S::running, S::running}));
    ASSERT_TRUE(waitUntil([&] { return settled(model); }));
    model.shutdown();
}

TEST(Lanes, AJobWaitsForRoomUntilAFinishedCopyGoes) {
    Harness harness;
    QueueServices services = harness.services();
    // The 3000-byte copy kept by the first job is over this limit by itself, so the second job
    // can't start while that copy exists.
    services.environment["ZENDRY_SCRATCH_LIMIT_BYTES"] = "1000";
    QueueModel model(services);
    // The padding makes the source larger than its 3000-byte result; the script alone is far
    // shorter, and the copy would then not be a smaller one.
    const std::string big = "artifact result.png 3000\nresult {\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\","
                            "\"originalBytes\":$ORIG,\"resultBytes\":3000,\"artifact\":\"result.png\"}\n" +
                            std::string(4000, '#') + "\n";
    model.add({fileURL(writeText(harness.folder.path / "big.png", big))});
    ASSERT_TRUE(waitUntil([&] { return settled(model); }));
    ASSERT_EQ(only(model).state, JobState::ready);

    model.add({fileURL(writeText(harness.folder.path / "next.png", unchanged))});
    ASSERT_EQ(model.jobs().size(), 2u);
    EXPECT_EQ(model.jobs()[1].state, JobState::queued);
    EXPECT_TRUE(model.jobs()[1].waitingForSpace);
    EXPECT_FALSE(model.jobs()[0].waitingForSpace);
    EXPECT_EQ(model.runningCount(), 0);

    // Removing the job gives up its copy, and the same call looks at the queue again: the waiting
    // job has left the queued state by the next lines.
    model.removeJob(model.jobs()[0].id);
    ASSERT_EQ(model.jobs().size(), 1u);
    EXPECT_FALSE(only(model).waitingForSpace);
    EXPECT_NE(only(model).state, JobState::queued);
    ASSERT_TRUE(waitUntil([&] { return settled(model); }));
    model.shutdown();
}

TEST(Lanes, APdfJobsProgressMovesOnlyForward) {
    Harness harness;
    QueueModel model(harness.services());
    // The poller reads every half second: 0.5 is seen, then 0.4 must not lower it.
    const std::string script = "progress 0.5\nsleep 1.2\nprogress 0.4\nsleep 1.2\n" + unchanged;
    model.add({fileURL(writeText(harness.folder.path / "doc.PDF", script))});
    // Progress has no value until the poller has read one, so the test waits for the first reading
    // rather than expecting zero.
    ASSERT_TRUE(waitUntil([&] { return only(model).progress.has_value(); }));
    EXPECT_DOUBLE_EQ(*only(model).progress, 0.5);
    std::vector<double> seen;
    // Each check of the condition also takes a sample. The second sleep of 1.2 seconds spans at
    // least two polls, so a drop to 0.4 would be caught.
    ASSERT_TRUE(waitUntil([&] {
        if (only(model).progress) seen.push_back(*only(model).progress);
        return settled(model);
    }));
    for (double value : seen) EXPECT_DOUBLE_EQ(value, 0.5);
    // A finished job carries no progress, not a last value of 0.5 or 1.
    EXPECT_FALSE(only(model).progress.has_value());
    model.shutdown();
}

TEST(Lanes, AfterShutdownNothingIsAddedOrStarted) {
    Harness harness;
    QueueModel model(harness.services());
    // Copied before shutdown so that the folder can be looked for afterwards.
    const fs::path root = model.root();
    model.shutdown();
    EXPECT_FALSE(fs::exists(root));
    model.add({fileURL(writeText(harness.folder.path / "late.png", unchanged))});
    EXPECT_TRUE(model.jobs().empty());
    model.shutdown();  // a second call finds the root gone
}

// MARK: start-up

TEST(StartUp, MakesAPrivateRootAndSweepsStaleOnes) {
    Harness harness;
    // A root left by a run whose owner is gone (our pid, another start time).
    const fs::path stale = harness.temporary / "Zendry-6F9619FF-8B86-4D01-B42D-00CF4FC964FF";
    fs::create_directory(stale);
    // The pid belongs to a living process, this one, so only the start time shows that the owner
    // is gone. A sweep that went by the pid alone would keep the folder.
    writeText(stale / "owner.json", "{\"pid\":" + std::to_string(::getpid()) + ",\"seconds\":1,\"microseconds\":0}");
    QueueModel model(harness.services());
    struct stat st {};
    // lstat doesn't follow links, so a root that was a symbolic link to a directory would fail the
    // S_ISDIR check.
    ASSERT_EQ(::lstat(model.root().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask keeps the set-id and sticky bits as well, so the mode must be exactly 0700 with
    // none of them set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(model.root().parent_path(), harness.temporary);
    EXPECT_TRUE(scratchsweep::recordedOwner(model.root()).has_value());
    // Waited for, as the sweep need not be finished when the constructor returns.
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(stale); }));
    model.shutdown();
    EXPECT_FALSE(fs::exists(model.root()));
}

TEST(StartUp, APlantedRootIsNeverWorkedIn) {
    Harness harness;
    // Two kinds of folder that must be refused: one that already exists and is open to everyone,
    // and a symbolic link to a real directory.
    const fs::path planted = harness.temporary / "Zendry-planted";
    fs::create_directory(planted);
    ::chmod(planted.c_str(), 0777);
    const fs::path linked = harness.temporary / "Zendry-linked";
    fs::create_directory_symlink(harness.folder.path, linked);

    // One planted name: the second try takes a fresh one.
    {
        QueueServices services = harness.services();
        int calls = 0;
        services.rootName = [&](const fs::path& folder) {
            return ++calls == 1 ? planted : scratchlayout::newRoot(folder);
        };
        QueueModel model(services);
        // Counted before anything is added, which shows that the root is made in the constructor
        // and that one refusal leads to one more try.
        EXPECT_EQ(calls, 2);
        EXPECT_NE(model.root(), planted);
        model.add({fileURL(writeText(harness.folder.path / "a.png", unchanged))});
        ASSERT_TRUE(waitUntil([&] { return settled(model); }));
        EXPECT_EQ(only(model).state, JobState::unchanged);
        model.shutdown();
    }
    // Both names planted: every item fails with the sentence that names the temporary folder, and the
    // planted folders are left as they were.
    {
        QueueServices services = harness.services();
        int calls = 0;
        // The first try meets the open folder and the second the link, so no root can be made. The
        // constructor still returns a usable model, and the failure reaches the user through each
        // job.
        services.rootName = [&](const fs::path&) { return ++calls == 1 ? planted : linked; };
        QueueModel model(services);
        const fs::path source = writeText(harness.folder.path / "b.png", unchanged);
        model.add({fileURL(source)});
        ASSERT_TRUE(waitUntil([&] { return settled(model); }));
        EXPECT_EQ(only(model).state, JobState::failed);
        EXPECT_EQ(only(model).detail, "Zendry couldn't make a private work folder in " + harness.temporary.string() +
                                          ". Your original is safe.");
        model.shutdown();
        EXPECT_TRUE(fs::is_directory(planted));
        // Still empty: neither a record nor a work file was put there before the folder was
        // refused.
        EXPECT_TRUE(fs::is_empty(planted));
        EXPECT_TRUE(fs::exists(harness.folder.path / "b.png"));
    }
}

// The shipped file comes first, then the one named by the environment, then the serial rules. With
// no shipped file the named one gives 4; with the staged one present its 3 wins.
TEST(StartUp, ParallelRulesComeFromTheShippedFileFirst) {
    Harness harness;
    const fs::path valid = writeText(harness.folder.path / "rules.json",
                                     R"({"schema":1,"imageJobsAtOnce":4,"exclusivePDFBytes":0,"memoryPerLaneBytes":4000000000})");
    const fs::path noRules = harness.folder.path / "empty";
    fs::create_directory(noRules);
    const fs::path unreadable = harness.folder.path / "unreadable";
    // A directory under the file's name exists but can't be read as a file. That gives the serial
    // rules and not the named file: only an absent shipped file lets the environment decide.
    fs::create_directories(unreadable / "parallel-rules.json");  // there, but no file to read
    const std::map<std::string, std::string> named{{"ZENDRY_PARALLEL_RULES", valid.string()}};

    EXPECT_EQ(QueueModel::loadParallelRules(noRules, {}), ParallelRules::serial());
    EXPECT_EQ(QueueModel::loadParallelRules(noRules, named).imageJobsAtOnce, 4);
    EXPECT_EQ(QueueModel::loadParallelRules(unreadable, named), ParallelRules::serial());
    EXPECT_EQ(QueueModel::loadParallelRules(ZENDRY_STAGE_SHARE, named).imageJobsAtOnce, 3);

    // Lanes are the memory divided by 4,000,000,000, rounded down, at most four and at least one:
    // 17,179,869,184 bytes give 4, 8,589,934,592 give 2, and 3,999,999,999 would give 0 but are
    // raised to 1.
    const ParallelRules four = ParallelRules::make(4, 0, 4'000'000'000);
    EXPECT_EQ(QueueModel::laneCountFor(four, 17'179'869'184ull), 4);
    EXPECT_EQ(QueueModel::laneCountFor(four, 8'589'934'592ull), 2);
    EXPECT_EQ(QueueModel::laneCountFor(four, 3'999'999'999ull), 1);
    // Serial rules keep one lane however much memory there is, here 1 TiB.
    EXPECT_EQ(QueueModel::laneCountFor(ParallelRules::serial(), 1ull << 40), 1);
}

}  // namespace
}  // namespace zendry::queuetest
