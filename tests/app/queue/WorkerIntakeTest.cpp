#include <sys/stat.h>

#include "QueueFixture.hpp"
#include "core/sentences/ErrorFallback.hpp"

namespace zendry::queuetest {
namespace {

std::string ready(const std::string& artifact, const std::string& resultBytes, const std::string& originalBytes = "$ORIG") {
    return "result {\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\",\"originalBytes\":" + originalBytes +
           ",\"resultBytes\":" + resultBytes + ",\"artifact\":\"" + artifact + "\"}\n";
}
const std::string unchanged =
    "result {\"version\":1,\"outcome\":\"unchanged\",\"message\":\"No smaller copy at this quality.\","
    "\"originalBytes\":$ORIG,\"resultBytes\":0}\n";

// The name also becomes the source's file name, so it must be unique in the table and hold no
// slash.
struct Row {
    const char* name;
    std::string script;
    JobState state;
    std::string detail;  // empty: a raw error that the row shows through the fallback sentences
};

// A stand-in worker's every way of going wrong becomes the job's state and sentence; the item's folder
// goes (a ready copy keeps it) and the source is never touched.
TEST(WorkerIntake, ChecksEveryResultBeforeBelievingIt) {
    const std::string invalid = "Invalid compression result.";
    const std::string stopped = "The compression worker stopped unexpectedly. Your original is safe.";
    // The two pad rows bracket the limit: 16,383 bytes are accepted and 16,384 are refused. The
    // exit, killgroup and memorystop rows leave the script before the result file is written. The
    // last two both end in SIGKILL, so only the memory-stop marker in the scratch folder can tell
    // them apart.
    const std::vector<Row> rows{
        {"a ready copy", "artifact result.png 10\n" + ready("result.png", "10"), JobState::ready, "Smaller."},
        {"artifact with a parent step", "artifact result.png 10\n" + ready("../result.png", "10"), JobState::failed, invalid},
        {"artifact in a subfolder", ready("sub/result.png", "10"), JobState::failed, invalid},
        {"artifact not named result.", "artifact copy.png 10\n" + ready("copy.png", "10"), JobState::failed, invalid},
        {"artifact is a link", "link result.png\n" + ready("result.png", "10"), JobState::failed, invalid},
        {"artifact of another size", "artifact result.png 10\n" + ready("result.png", "9"), JobState::failed, invalid},
        {"artifact missing", ready("result.png", "10"), JobState::failed, ""},
        {"empty copy", "artifact result.png 0\n" + ready("result.png", "0"), JobState::failed, invalid},
        {"wrong original size", "artifact result.png 10\n" + ready("result.png", "10", "999999"), JobState::failed, invalid},
        {"version 2", "result {\"version\":2,\"outcome\":\"unchanged\",\"message\":\"x\",\"originalBytes\":1,\"resultBytes\":0}\n",
         JobState::failed, "Invalid worker response."},
        {"result of 16,383 bytes", unchanged + "pad 16383\n", JobState::unchanged, "No smaller copy at this quality."},
        {"result of 16,384 bytes", unchanged + "pad 16384\n", JobState::failed, stopped},
        {"exit 3", unchanged + "exit 3\n", JobState::failed, stopped},
        {"killed by a signal", unchanged + "killgroup\n", JobState::failed, stopped},
        {"stopped by its own memory watch", unchanged + "memorystop\n", JobState::failed,
         "This file needed more than 2 GB of memory, so Zendry stopped and left it as it is."},
        {"no result file", "", JobState::failed, ""},
        {"undecodable result", "result {\"version\":1,\"outcome\":\n", JobState::failed, ""},
    };
    // One model serves all rows, so finished jobs pile up and the row's own job is the last one.
    Harness harness;
    QueueModel model(harness.services());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Padding keeps every source larger than the 10-byte copies.
        const fs::path source =
            writeText(harness.folder.path / (std::string(row.name) + ".png"), row.script + std::string(64, '#') + "\n");
        const std::string before = readText(source);
        model.add({fileURL(source)});
        const Job& job = model.jobs().back();
        // The id is copied before the event loop runs and the job is fetched anew afterwards, so
        // no reference has to outlive the queue's changes.
        const Uuid id = job.id;
        ASSERT_TRUE(waitUntil([&] { return settled(model); }));
        const Job& done = model.jobs().back();
        ASSERT_EQ(done.id, id);
        EXPECT_EQ(done.state, row.state);
        // The raw error's wording is left open; it must only exist, differ from the sentence for a
        // bad response, and be shown as the transient fallback.
        if (row.detail.empty()) {
            EXPECT_FALSE(done.detail.empty());
            EXPECT_NE(done.detail, "Invalid worker response.");
            EXPECT_EQ(errorfallback::shown(done.detail), errorfallback::transient());
        } else {
            EXPECT_EQ(done.detail, row.detail);
        }
        const fs::path folder = scratchlayout::directory(model.root(), WorkItem::job(id));
        EXPECT_EQ(fs::exists(folder), row.state == JobState::ready);
        EXPECT_EQ(done.scratch.has_value(), row.state == JobState::ready);
        EXPECT_EQ(readText(source), before);
        EXPECT_EQ(done.balancedSeconds.has_value(),
                  row.state == JobState::ready || row.state == JobState::unchanged);
    }
    model.shutdown();
}

// The marker file proves that the worker received SIGTERM, since only its handler creates it. The
// state is checked twice, at once and after the process has gone, because the worker's late exit
// must not overwrite the cancellation.
TEST(WorkerIntake, RemovingARunningJobStopsItsWorkerGroupAndKeepsTheJobCancelled) {
    Harness harness;
    QueueModel model(harness.services());
    const fs::path marker = harness.folder.path / "terminated";
    const fs::path source =
        writeText(harness.folder.path / "slow.png", "onterm " + marker.string() + "\nsleep 60\n" + unchanged);
    model.add({fileURL(source)});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(model.root() / only(model).id.string() / "request.json"); }));
    // Give the worker time to install its handler: the request is written before it starts.
    ASSERT_TRUE(waitUntil([&] { return only(model).state == JobState::running; }));
    // A running state does not show that the worker has reached its signal call; a SIGTERM before
    // that would end it without the marker.
    QThread::msleep(300);
    EXPECT_EQ(harness.activitiesBegun, 1);

    model.remove(only(model).id);
    EXPECT_EQ(only(model).state, JobState::cancelled);
    EXPECT_EQ(only(model).detail, "Original preserved.");
    ASSERT_TRUE(waitUntil([&] { return model.runningCount() == 0; }));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(only(model).state, JobState::cancelled);
    EXPECT_EQ(only(model).detail, "Original preserved.");
    EXPECT_FALSE(fs::exists(model.root() / only(model).id.string()));
    EXPECT_EQ(harness.activitiesEnded, 1);

    // A second Remove takes the cancelled job out of the list.
    model.remove(only(model).id);
    EXPECT_TRUE(model.jobs().empty());
    model.shutdown();
}

TEST(WorkerIntake, AWorkerThatIsNotARegularExecutableFailsToLaunch) {
    Harness harness;
    const fs::path notAProgram = writeText(harness.folder.path / "ZendryWorker", "#!/bin/sh\nexit 0\n");
    ::chmod(notAProgram.c_str(), 0644);
    // The three paths are a script without the execute bit, a folder and a name that does not
    // exist. The worker is handed over with the services, so each path needs a model of its own.
    for (const fs::path& worker : {notAProgram, harness.folder.path, harness.folder.path / "missing"}) {
        SCOPED_TRACE(worker);
        QueueModel model(harness.services(worker));
        const fs::path source = writeText(harness.folder.path / "a.png", unchanged);
        model.add({fileURL(source)});
        ASSERT_TRUE(waitUntil([&] { return settled(model); }));
        EXPECT_EQ(only(model).state, JobState::failed);
        EXPECT_TRUE(only(model).detail.starts_with("Worker launch failed: ")) << only(model).detail;
        model.shutdown();
    }
}

}  // namespace
}  // namespace zendry::queuetest
