#include "app/updates/UpdateRelaunch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <thread>

#include "app/updates/UpdateInstaller.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace zendry::updaterelaunch {

namespace {

// Forks a child that starts `program` in a new session; the caller waits for it or not.
std::optional<pid_t> forkProgram(const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            if (null > STDERR_FILENO) ::close(null);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

bool processEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

fs::path startedMark(const fs::path& runtimeFolder, const std::string& build) {
    return runtimeFolder / ("zendry-started-" + build);
}

void markStarted(const std::optional<fs::path>& runtimeFolder, const std::string& build) {
    if (!runtimeFolder || !updateinstall::isBuildNumber(build)) return;
    const int fd = ::open(startedMark(*runtimeFolder, build).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
}

std::optional<pid_t> spawnDetached(const fs::path& program, const std::vector<std::string>& arguments) {
    // The middle child exits at once, so the program is nobody's child and leaves no zombie behind.
    const pid_t middle = ::fork();
    if (middle < 0) return std::nullopt;
    if (middle == 0) {
        const auto pid = forkProgram(program, arguments);
        ::_exit(pid ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return middle;
}

bool startHelper(const fs::path& executable, pid_t oldProcess, const std::string& newBuild,
                 const std::string& oldBuild) {
    return spawnDetached(executable, {kFinishArgument, std::to_string(oldProcess), newBuild, oldBuild}).has_value();
}

int finish(const fs::path& root, pid_t oldProcess, const std::string& newBuild, const std::string& oldBuild,
           const fs::path& runtimeFolder, std::chrono::milliseconds wait) {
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
    const auto child = forkProgram(newProgram, {});
    bool failed = !child;
    for (auto waited = 0ms; !failed && waited < wait; waited += 50ms) {
        if (fs::exists(mark, ec)) return 0;
        int status = 0;
        if (::waitpid(*child, &status, WNOHANG) == *child) {
            failed = !fs::exists(mark, ec);
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (!failed) return 0;
    try {
        updateinstall::pointCurrentAt(root, oldBuild);
    } catch (...) {
        return 2;
    }
    spawnDetached(oldProgram, {});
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
    return finish(*root, pid, arguments[2], arguments[3], runtime);
}

}  // namespace zendry::updaterelaunch
