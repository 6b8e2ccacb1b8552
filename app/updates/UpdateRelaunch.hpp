#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zendry::updaterelaunch {

// The argument that starts a program as the helper that finishes an update.
inline constexpr const char* kFinishArgument = "--finish-update";

// The file in the runtime folder that a build writes once its window shows.
std::filesystem::path startedMark(const std::filesystem::path& runtimeFolder, const std::string& build);
void markStarted(const std::optional<std::filesystem::path>& runtimeFolder, const std::string& build);

// Starts a program in a session of its own, not waited for; none when it could not be started.
std::optional<pid_t> spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Starts the old build's own program as the helper: "--finish-update <pid> <new build> <old build>".
bool startHelper(const std::filesystem::path& executable, pid_t oldProcess, const std::string& newBuild,
                 const std::string& oldBuild);

// The helper's work. Waits for the old process to end, starts the new build and waits up to `wait` for its
// started mark. When the new build ends before that, `current` goes back to the old build, which is started
// again. Returns 0 when the new build took over, 1 when it was rolled back, 2 when nothing could be done.
int finish(const std::filesystem::path& root, pid_t oldProcess, const std::string& newBuild,
           const std::string& oldBuild, const std::filesystem::path& runtimeFolder,
           std::chrono::milliseconds wait = std::chrono::seconds(30));

// The helper's entry from the command line (arguments after the program name); the install root is the
// running program's own.
int finishFromArguments(const std::vector<std::string>& arguments);

}  // namespace zendry::updaterelaunch
