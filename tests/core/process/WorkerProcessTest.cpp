/*
 * Drives WorkerProcess against a real child program that obeys a small script, and checks how a
 * run ends: with a raw wait status, a limit sentence, a launch error or a cancellation. Each test
 * writes its script to request.json in a fresh folder, and the result, the log and the markers are
 * kept in that same folder. Several tests then look past the worker itself, at its process group
 * and at a grandchild, to prove that nothing is left running. The cancellation tests share one
 * WorkerProcess between two threads and join the helper before the object goes away. A last test
 * checks how scratch folders are named.
 */
#include "base/Cancellation.hpp"
#include "base/ZendryError.hpp"
#include "core/process/WorkerProcess.hpp"
#include "core/scratch/ScratchLayout.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace zendry {
namespace {

namespace fs = std::filesystem;

const fs::path kChild = fs::path(ZENDRY_TEST_HELPERS_DIR) / "zendry-test-child";

class WorkerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zendry-launch-" + Uuid::random().string());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the stand-in worker with the given script and the given limits.
    int run(const std::string& script, WorkLimits limits, WorkerProcess* process = nullptr) {
        // The temporary stream closes at the end of this statement, so the script is fully on disk
        // before the child is started.
        std::ofstream(dir_ / "request.json") << script;
        WorkerProcess local;
        // A test passes its own process when it has to cancel or inspect it. Otherwise each run
        // gets a new one, because a cancellation sticks to the object and would make a later run
        // throw.
        WorkerProcess& p = process ? *process : local;
        return p.run(kChild, dir_ / "request.json", dir_ / "result.json", dir_ / "worker.log", limits);
    }

    // The defaults are wide enough for the short scripts, so a test lowers just the limit it wants
    // to trip. The sentences stay those of the standard set.
    static WorkLimits limits(double deadline = 20, uint64_t memory = 2'000'000'000, int64_t scratch = 600'000'000) {
        WorkLimits l = WorkLimits::standard;
        l.deadline = deadline;
        l.memoryBytes = memory;
        l.scratchBytes = scratch;
        return l;
    }

    // Turns a thrown ZendryError into its text so that it can be compared. An exception of an
    // unrelated type passes through and fails the test.
    static std::string sentenceOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const ZendryError& e) {
            return e.what();
        }
        return "(no error)";
    }

    fs::path dir_;
};

TEST_F(WorkerProcessTest, ReturnsTheRawStatusAndCreatesAPrivateLog) {
    EXPECT_EQ(run("exit 0\n", limits()), 0);
    EXPECT_TRUE(WIFEXITED(run("exit 3\n", limits())));
    // The status is in the form waitpid gives, where exit code 3 is stored as 768 on Linux, so it
    // has to be decoded with the macros. Zero is the one exit status that can be compared
    // directly.
    EXPECT_EQ(WEXITSTATUS(run("exit 3\n", limits())), 3);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "worker.log").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WorkerProcessTest, EachLimitStopsTheRunWithItsSentence) {
    // The script asks for 200,000,000 against a limit of 100,000,000, and its sleep keeps the
    // worker alive to be caught. The expected text still says 2 GB because the sentence is fixed
    // and isn't built from the limit passed in.
    EXPECT_EQ(sentenceOf([&] { run("alloc 200000000\nsleep 30\n", limits(20, 100'000'000)); }),
              "This file needed more than 2 GB of memory, so Zendry stopped and left it as it is.");
    EXPECT_EQ(sentenceOf([&] { run("write 3000000\nsleep 30\n", limits(20, 2'000'000'000, 1'000'000)); }),
              "This file needed more than 600 MB of temporary space, so Zendry stopped and left it as it is.");
    // Files in sub-folders count too, so nothing escapes the scratch limit.
    EXPECT_EQ(sentenceOf([&] { run("writedeep 3000000\nsleep 30\n", limits(20, 2'000'000'000, 1'000'000)); }),
              "This file needed more than 600 MB of temporary space, so Zendry stopped and left it as it is.");
    EXPECT_EQ(sentenceOf([&] { run("sleep 30\n", limits(0.3)); }), WorkLimits::standard.timeSentence);
}

TEST_F(WorkerProcessTest, AWorkerThatIgnoresTermIsKilled) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sentenceOf([&] { run("ignoreterm\nalloc 200000000\nsleep 30\n", limits(20, 100'000'000)); }),
              "This file needed more than 2 GB of memory, so Zendry stopped and left it as it is.");
    // Ten seconds is below both the 20 second deadline and the 30 second sleep, so the run can
    // only end in time if the ignored termination request is followed by a kill.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(WorkerProcessTest, NoGrandchildOutlivesARun) {
    const auto pidFile = dir_ / "grandchild.pid";
    EXPECT_EQ(run("grandchild " + pidFile.string() + "\nexit 0\n", limits()), 0);
    pid_t grandchild = 0;
    std::ifstream(pidFile) >> grandchild;
    // The value stays 0 when the file is missing or unreadable, and 1 is init, so neither may go
    // on to the checks below.
    ASSERT_GT(grandchild, 1);
    // The grandchild is reparented; once killed it may linger as a zombie of init for a moment.
    bool gone = false;
    // Waits at most 100 × 20 ms, about two seconds.
    for (int i = 0; i < 100 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string all;
        std::getline(stat, all);
        // A failed stream means that the /proc entry is gone. In an entry that still exists the
        // state letter follows the command name in parentheses, so ") Z" marks a zombie.
        gone = !stat || all.find(") Z") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

TEST_F(WorkerProcessTest, AWorkerEndedByASignalLeavesNothingRunning) {
    const auto pidFile = dir_ / "grandchild.pid";
    const int status = run("grandchild " + pidFile.string() + "\nkillgroup\n", limits());
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    pid_t grandchild = 0;
    std::ifstream(pidFile) >> grandchild;
    // Needed before the kill below: a pid of 0 would address the test's own process group and
    // succeed.
    ASSERT_GT(grandchild, 1);
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists,
    // so a success is checked against its state as well.
    EXPECT_TRUE(::kill(grandchild, 0) != 0 || [&] {
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string all;
        std::getline(stat, all);
        return all.find(") Z") != std::string::npos;
    }());
}

TEST_F(WorkerProcessTest, AStopByTheWorkersOwnMemoryWatchGivesTheMemorySentence) {
    // The same group killed from inside, with and without the worker's memory marker.
    EXPECT_EQ(sentenceOf([&] { run("memorystop\n", limits()); }),
              "This file needed more than 2 GB of memory, so Zendry stopped and left it as it is.");
    // With the marker removed, the same death by signal comes back as a plain status and no
    // sentence is thrown.
    fs::remove(dir_ / "memory-stop");
    EXPECT_EQ(sentenceOf([&] { run("killgroup\n", limits()); }), "(no error)");
}

TEST_F(WorkerProcessTest, CancellationBeforeDuringAndAfterANormalExit) {
    {
        // A cancellation made before the start is remembered, so both prepare and run refuse.
        WorkerProcess p;
        p.cancel();
        EXPECT_THROW(p.prepare([] {}), CancellationError);
        EXPECT_THROW(run("exit 0\n", limits(), &p), CancellationError);
        EXPECT_FALSE(fs::exists(dir_ / "worker.log"));  // no process was started
    }
    {
        WorkerProcess p;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            p.cancel();
        });
        EXPECT_THROW(run("ignoreterm\nsleep 30\n", limits(), &p), CancellationError);
        // EXPECT_THROW catches whatever run throws, so this join is reached either way. Destroying
        // a thread that is still joinable would end the whole test program.
        canceller.join();
        EXPECT_EQ(p.currentGroup(), 0);
    }
    {
        WorkerProcess p;
        p.stopAndWait();  // returns at once with nothing running
        EXPECT_TRUE(p.isCancelled());
    }
    {
        WorkerProcess p;
        // Polls until a group exists, so that the stop hits a started worker. The group must
        // already be 0 when stopAndWait returns, which is why it is checked here and not after
        // run.
        std::thread stopper([&] {
            while (p.currentGroup() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            p.stopAndWait();
            EXPECT_EQ(p.currentGroup(), 0);
        });
        EXPECT_THROW(run("ignoreterm\nsleep 30\n", limits(), &p), CancellationError);
        stopper.join();
    }
}

TEST_F(WorkerProcessTest, ALaunchFailureIsASentence) {
    std::ofstream(dir_ / "request.json") << "";
    WorkerProcess p;
    const auto s = sentenceOf([&] {
        p.run(dir_ / "missing-worker", dir_ / "request.json", dir_ / "result.json", dir_ / "worker.log", limits());
    });
    // Searching backwards from position 0 makes this a test of the prefix. The tail gives the
    // cause and isn't pinned.
    EXPECT_EQ(s.rfind("Worker launch failed: ", 0), 0u) << s;
    EXPECT_EQ(p.currentGroup(), 0);
}

TEST(ScratchLayoutDirectory, NamesFollowTheWorkItem) {
    const auto id = *Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    EXPECT_EQ(scratchlayout::directory("/r", WorkItem::job(id)), fs::path("/r/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
    // The suffix gives an alternative a folder of its own beside the one of its job, although both
    // use the same id.
    EXPECT_EQ(scratchlayout::directory("/r", WorkItem::alternativeOf(id, Alternative::keepEditing)),
              fs::path("/r/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.keepEditing"));
}

}  // namespace
}  // namespace zendry
