#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/presentation/PreferenceStore.hpp"
#include "platform/process/ChildProcess.hpp"

namespace zendry::updaterelaunch {

// The argument that starts a program as the helper that finishes an update.
inline constexpr const char* kFinishArgument = "--finish-update";

// The build that was rolled back and that the build kept has yet to tell the user about (a number; null once told).
inline constexpr std::string_view kRolledBackKey = "ZendryUpdateRolledBack";

// The file in the runtime folder that a build writes once its window shows.
std::filesystem::path startedMark(const std::filesystem::path& runtimeFolder, const std::string& build);
void markStarted(const std::optional<std::filesystem::path>& runtimeFolder, const std::string& build);

// Starts a program with the process starter, in a session of its own (so its id is also its group's), with this
// process's environment and standard input from /dev/null; none when it could not be started.
std::unique_ptr<platform::ChildProcess> startInOwnSession(const std::filesystem::path& program,
                                                          const std::vector<std::string>& arguments);

// Starts the old build's own program as the helper: "--finish-update <pid> <new build> <old build>". The helper is
// collected on a thread of its own should this process outlive it.
bool startHelper(const std::filesystem::path& executable, pid_t oldProcess, const std::string& newBuild,
                 const std::string& oldBuild);

// The helper's work. Waits for the old process to end, starts the new build and waits up to `wait` for its
// started mark. When the new build ends before that, or is still running without it when the wait ends (its whole
// process group is then stopped), `current` goes back to the old build, the new build's folder is removed, the
// preferences record that the new build is to be skipped and that the rollback is to be told, and the old build is
// started again. Returns 0 when the new build took over, 1 when it was rolled back, 2 when nothing could be done.
int finish(const std::filesystem::path& root, pid_t oldProcess, const std::string& newBuild,
           const std::string& oldBuild, const std::filesystem::path& runtimeFolder, PreferenceStore& preferences,
           std::chrono::milliseconds wait = std::chrono::seconds(30));

// The helper's entry from the command line (arguments after the program name); the install root is the
// running program's own, the preferences the application's.
int finishFromArguments(const std::vector<std::string>& arguments);

}  // namespace zendry::updaterelaunch
