#pragma once

#include "core/jobs/Uuid.hpp"
#include "core/jobs/WorkerRequest.hpp"
#include "core/jobs/WorkerResult.hpp"
#include "platform/process/Process.hpp"
#include "tests/helpers/FileBytes.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zendry::testing {

// Runs the staged worker exactly as the application does: its own process group, the request and result
// as files in a private scratch folder, standard output and error into a log.
class WorkerRunFixture : public ::testing::Test {
protected:
    struct Exit {
        int status = -1;  // exit status, or -1 when it did not exit normally
        std::string errorOutput;
        bool endedByItself = true;  // false: still running at the time limit, and its group was killed
        double seconds = 0;         // wall time
    };

    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("zendry-run-" + Uuid::random().string());
        scratch_ = root_ / "scratch";
        originals_ = root_ / "originals";
        std::filesystem::create_directories(scratch_);
        std::filesystem::create_directories(originals_);
        ::chmod(root_.c_str(), 0700);
        ::chmod(scratch_.c_str(), 0700);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    static std::filesystem::path worker() { return std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker"; }

    // A request as the application writes it (parentPID: this process), to have fields replaced or removed.
    nlohmann::ordered_json request(const std::filesystem::path& input) const {
        return nlohmann::ordered_json::parse(WorkerRequest::make(input.string(), scratch_.string()).encoded());
    }
    std::filesystem::path writeRequest(const std::string& text) const {
        spit(scratch_ / "request.json", text);
        return scratch_ / "request.json";
    }
    std::filesystem::path resultPath() const { return scratch_ / "result.json"; }

    // The staged worker, or a copy of it elsewhere (so that what stands beside it is the test's choice);
    // with a time limit (seconds, 0 for none) a run that outlasts it is killed with its group.
    Exit run(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {},
             const std::filesystem::path& executable = worker(), double limitSeconds = 0) const {
        platform::SpawnOptions options;
        options.executable = executable;
        options.arguments.push_back(executable.string());
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = platform::currentEnvironment();
        options.environment.insert(options.environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        options.newProcessGroup = true;
        options.logFile = root_ / "worker.log";
        const auto start = std::chrono::steady_clock::now();
        const auto spawned = platform::spawnProcess(options);
        EXPECT_EQ(spawned.error, 0);
        Exit exit;
        int status = 0;
        const auto deadline = start + std::chrono::duration<double>(limitSeconds);
        while (true) {
            const pid_t got = ::waitpid(spawned.pid, &status, limitSeconds > 0 ? WNOHANG : 0);
            if (got == spawned.pid || (got < 0 && errno != EINTR)) break;
            if (got == 0 && std::chrono::steady_clock::now() > deadline) {
                exit.endedByItself = false;
                ::kill(-spawned.pid, SIGKILL);
                limitSeconds = 0;  // then wait for it
            } else if (got == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        exit.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        exit.errorOutput = slurp(root_ / "worker.log");
        return exit;
    }
    // The production form: the request and the result path.
    Exit runRequest(const nlohmann::ordered_json& json, const std::vector<std::string>& environment = {},
                    double limitSeconds = 0) const {
        return run({writeRequest(json.dump()).string(), resultPath().string()}, environment, worker(), limitSeconds);
    }

    // The result the worker wrote, as raw text (empty when there is none).
    std::string resultText() const { return std::filesystem::exists(resultPath()) ? slurp(resultPath()) : ""; }
    WorkerResult result() const { return WorkerResult::decoded(slurp(resultPath())); }

    // Names in the scratch folder, sorted.
    std::vector<std::string> scratchNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(scratch_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string slurp(const std::filesystem::path& path) { return testing::slurp(path); }
    static void spit(const std::filesystem::path& path, const std::string& bytes) { testing::spit(path, bytes); }

    std::filesystem::path root_;
    std::filesystem::path scratch_;
    std::filesystem::path originals_;
};

}  // namespace zendry::testing
