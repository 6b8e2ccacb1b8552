#include "app/updates/UpdateRelaunch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <thread>

#include "app/common/SettingsPreferenceStore.hpp"
#include "app/updates/UpdateInstaller.hpp"
#include "app/updates/Updater.hpp"
#include "platform/process/FileDescriptor.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace zendry::updaterelaunch {

namespace {

bool processEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The child has ended (still uncollected, so its id keeps holding its group), or is no longer ours.
bool hasEnded(platform::ChildProcess& child) {
    return child.waitForEnd(0ms) != platform::ChildExit::State::running;
}

// Stops a build that never showed its window: its whole group, asked first, then killed.
void stopGroup(platform::ChildProcess& leader) {
    leader.stop(SIGTERM, platform::StopCause::time);
    for (auto waited = 0ms; waited < 5s && !hasEnded(leader); waited += 50ms) std::this_thread::sleep_for(50ms);
    leader.signal(SIGKILL);
    (void)leader.collect();
}

}  // namespace

fs::path startedMark(const fs::path& runtimeFolder, const std::string& build) {
    return runtimeFolder / ("zendry-started-" + build);
}

void markStarted(const std::optional<fs::path>& runtimeFolder, const std::string& build) {
    if (!runtimeFolder || !updateinstall::isBuildNumber(build)) return;
    // The mark says all by its name: closed as soon as it is made.
    (void)platform::FileDescriptor(
        ::open(startedMark(*runtimeFolder, build).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
}

std::unique_ptr<platform::ChildProcess> startInOwnSession(const fs::path& program,
                                                          const std::vector<std::string>& arguments) {
    platform::SpawnOptions options;
    options.executable = program;
    options.arguments = {program.string()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = platform::currentEnvironment();
    options.newSession = true;
    return platform::ChildProcess::start(options).child;
}

bool startHelper(const fs::path& executable, pid_t oldProcess, const std::string& newBuild,
                 const std::string& oldBuild) {
    auto helper = startInOwnSession(executable, {kFinishArgument, std::to_string(oldProcess), newBuild, oldBuild});
    if (!helper) return false;
    // Normally this process quits first; should it stay (the quit was declined), the helper leaves no zombie.
    std::thread([helper = std::move(helper)] { (void)helper->collect(); }).detach();
    return true;
}

int finish(const fs::path& root, pid_t oldProcess, const std::string& newBuild, const std::string& oldBuild,
           const fs::path& runtimeFolder, PreferenceStore& preferences, std::chrono::milliseconds wait) {
    if (!updateinstall::isBuildNumber(newBuild) || !updateinstall::isBuildNumber(oldBuild)) return 2;
    const fs::path newProgram = root / "versions" / newBuild / "bin" / "Zendry";
    const fs::path oldProgram = root / "versions" / oldBuild / "bin" / "Zendry";
    // The old build quits through its own quit coordination; give it time to save and stop its workers.
    for (auto waited = 0ms; oldProcess > 0 && !processEnded(oldProcess) && waited < 10min; waited += 100ms)
        std::this_thread::sleep_for(100ms);
    if (oldProcess > 0 && !processEnded(oldProcess)) return 2;

    const fs::path mark = startedMark(runtimeFolder, newBuild);
    std::error_code ec;
    fs::remove(mark, ec);
    const auto child = startInOwnSession(newProgram, {});
    if (child) {
        // The new build that shows its window runs on after this helper.
        bool ended = false;
        for (auto waited = 0ms; waited < wait; waited += 50ms) {
            if (fs::exists(mark, ec)) {
                child->letGo();
                return 0;
            }
            if ((ended = hasEnded(*child))) break;
            std::this_thread::sleep_for(50ms);
        }
        if (fs::exists(mark, ec)) {
            child->letGo();
            return 0;
        }
        // Still running without a window when the wait ends: it hangs, and goes with everything it started.
        if (ended)
            (void)child->collect();
        else
            stopGroup(*child);
    }
    try {
        updateinstall::pointCurrentAt(root, oldBuild);
    } catch (...) {
        return 2;
    }
    // The build kept tells the user once, and the broken build is not offered again.
    const int64_t failed = std::stoll(newBuild);
    preferences.setValue(Updater::skippedBuildKey, failed);
    preferences.setValue(kRolledBackKey, failed);
    preferences.sync();
    updateinstall::discard(root / "versions" / newBuild);
    if (const auto old = startInOwnSession(oldProgram, {})) old->letGo();
    return 1;
}

int finishFromArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() != 4 || arguments[0] != kFinishArgument) return 2;
    pid_t pid = 0;
    const std::string& text = arguments[1];
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return 2;
    const auto root = updateinstall::rootOf("/proc/self/exe");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!root || !runtime || !*runtime) return 2;
    SettingsPreferenceStore preferences;
    return finish(*root, pid, arguments[2], arguments[3], runtime, preferences);
}

}  // namespace zendry::updaterelaunch
