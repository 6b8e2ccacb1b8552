// Children started by the platform layer: what they inherit, and that a started child is always collected.
#include "core/jobs/Uuid.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/Process.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace zendry::platform {
namespace {

namespace fs = std::filesystem;

class SpawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zendry-spawn-" + Uuid::random().string());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a shell line with standard output and error in a log; the raw wait status.
    int runShell(const std::string& line) {
        SpawnOptions options;
        options.executable = "/bin/sh";
        options.arguments = {"sh", "-c", line};
        options.logFile = dir_ / "log";
        const SpawnResult spawned = spawnProcess(options);
        EXPECT_EQ(spawned.error, 0);
        int status = 0;
        while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
    std::string log() const {
        std::ifstream in(dir_ / "log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST_F(SpawnTest, AChildReadsNothingFromStandardInputAndStartsWithCleanSignals) {
    // Ignored and blocked here; the child must see neither.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &previous);
    sigset_t block, before;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &before);

    // A tool that reads its standard input to the end ends at once; the status fields come from /proc.
    const int status = runShell("wc -c; grep -E '^Sig(Blk|Ign)' /proc/self/status | cut -f2");

    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGTERM, &previous, nullptr);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
    // The C library keeps its own two real-time signals (32 and 33) ignored; nothing else may be.
    std::istringstream lines(log());
    std::string count, blocked, ignored;
    lines >> count >> blocked >> ignored;
    EXPECT_EQ(count, "0");
    EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u);
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7FFFFFFFull, 0u) << ignored;
}

TEST_F(SpawnTest, AChildLeftBeforeItsWaitIsKilledWithItsGroupAndCollected) {
    pid_t leader = 0;
    try {
        SpawnOptions options;
        options.executable = "/bin/sh";
        options.arguments = {"sh", "-c", "sleep 60 & sleep 60"};
        options.logFile = dir_ / "log";
        const ChildProcess::Start started = ChildProcess::start(options);
        ASSERT_EQ(started.error, 0);
        leader = started.child->pid();
        throw std::runtime_error("left between the start and the wait");
    } catch (const std::runtime_error&) {
    }
    ASSERT_GT(leader, 0);
    // Collected: no longer our child at all, and nothing of its group is left.
    EXPECT_EQ(::waitpid(leader, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The background sleep, reparented, may linger as a zombie for a moment; none may still run.
    auto running = [&] {
        for (pid_t id : listProcessIds()) {
            std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (processGroup(id) == leader && close != std::string::npos && line.compare(close, 3, ") Z") != 0) return true;
        }
        return false;
    };
    for (int i = 0; i < 100 && running(); ++i) ::usleep(20'000);
    EXPECT_FALSE(running());
}

}  // namespace
}  // namespace zendry::platform
