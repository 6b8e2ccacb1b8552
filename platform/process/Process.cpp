#include "platform/process/Process.hpp"

#include "platform/process/FileDescriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace zendry::platform {

namespace {

std::optional<std::string> readSmallFile(const std::string& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen()) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > (1u << 20)) break;
    }
    return out;
}

// The fields of /proc/N/stat after the command name, which may itself hold spaces and parentheses;
// index 0 here is field 3 (state).
std::optional<std::vector<std::string>> statFields(pid_t pid) {
    auto text = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(text->substr(close + 1));
    std::vector<std::string> fields;
    std::string f;
    while (in >> f) fields.push_back(f);
    return fields;
}

template <typename T>
std::optional<T> parseNumber(const std::string& s) {
    T value{};
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> bootTimeSeconds() {
    static std::once_flag once;
    static std::optional<int64_t> boot;
    std::call_once(once, [] {
        auto text = readSmallFile("/proc/stat");
        if (!text) return;
        std::istringstream in(*text);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("btime ", 0) == 0) boot = parseNumber<int64_t>(line.substr(6));
        }
    });
    return boot;
}

}  // namespace

std::vector<pid_t> listProcessIds() {
    std::vector<pid_t> ids;
    DIR* dir = ::opendir("/proc");
    if (!dir) return ids;
    while (const dirent* e = ::readdir(dir)) {
        if (auto n = parseNumber<pid_t>(e->d_name); n && *n >= 1) ids.push_back(*n);
    }
    ::closedir(dir);
    return ids;
}

std::optional<pid_t> processGroup(pid_t pid) {
    auto f = statFields(pid);
    if (!f || f->size() < 3) return std::nullopt;
    return parseNumber<pid_t>((*f)[2]);  // field 5
}

std::optional<uint64_t> residentBytes(pid_t pid) {
    auto text = readSmallFile("/proc/" + std::to_string(pid) + "/statm");
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string size, resident;
    if (!(in >> size >> resident)) return std::nullopt;
    auto pages = parseNumber<uint64_t>(resident);
    if (!pages) return std::nullopt;
    return *pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::optional<StartTime> startTime(pid_t pid) {
    auto f = statFields(pid);
    if (!f || f->size() < 20) return std::nullopt;
    auto ticks = parseNumber<uint64_t>((*f)[19]);  // field 22
    auto boot = bootTimeSeconds();
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (!ticks || !boot || hz <= 0) return std::nullopt;
    StartTime t;
    t.seconds = *boot + static_cast<int64_t>(*ticks / static_cast<uint64_t>(hz));
    t.microseconds = static_cast<int32_t>((*ticks % static_cast<uint64_t>(hz)) * 1'000'000 / static_cast<uint64_t>(hz));
    return t;
}

std::optional<std::string> executablePath(pid_t pid) {
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

bool signalProbeAlive(pid_t pid) {
    if (pid < 1) return false;
    if (::kill(pid, 0) == 0) return true;
    return errno == EPERM;
}

uint64_t groupResidentBytes(pid_t group) { return GroupMembers(group).residentBytes(); }

// Reading an open /proc file again from its start is much cheaper than opening it by its path each time;
// and an open file stays with its process: once that has ended, reads fail, even if its id is reused.
struct GroupMembers::Files {
    pid_t pid = 0;
    FileDescriptor stat;
    FileDescriptor statm;
    DIR* tasks = nullptr;  // its threads, each with a children list of its own
    std::vector<std::pair<pid_t, FileDescriptor>> children;  // a thread's id and its open children list
    ~Files() {
        if (tasks) ::closedir(tasks);
    }
};

namespace {

std::optional<std::string> readAgain(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        return std::string(buf, static_cast<size_t>(n));
    }
}

// Field 5 (the group) of a /proc/N/stat text, whose command name may hold spaces and parentheses.
std::optional<pid_t> groupOfStat(const std::string& text) {
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(text.substr(close + 1));
    std::string state, parent, group;
    if (!(in >> state >> parent >> group)) return std::nullopt;
    return parseNumber<pid_t>(group);
}

}  // namespace

// The children of every thread of the process, each thread's list kept open while the thread lives (a
// worker runs a pool of threads, and any of them may start a tool).
void GroupMembers::appendChildren(Files& files, std::vector<pid_t>& out) {
    std::vector<std::pair<pid_t, FileDescriptor>> kept;
    ::rewinddir(files.tasks);
    while (const dirent* e = ::readdir(files.tasks)) {
        const auto thread = parseNumber<pid_t>(e->d_name);
        if (!thread) continue;
        FileDescriptor list;
        const auto held = std::find_if(files.children.begin(), files.children.end(),
                                       [&](const auto& c) { return c.first == *thread; });
        if (held != files.children.end())
            list = std::move(held->second);
        else
            list = FileDescriptor(
                ::openat(::dirfd(files.tasks), (std::string(e->d_name) + "/children").c_str(), O_RDONLY | O_CLOEXEC));
        if (!list.isOpen()) continue;
        const int fd = list.get();
        kept.emplace_back(*thread, std::move(list));
        const auto text = readAgain(fd);
        if (!text) continue;
        std::istringstream in(*text);
        std::string id;
        while (in >> id)
            if (auto child = parseNumber<pid_t>(id); child && *child >= 1) out.push_back(*child);
    }
    // The lists of threads that ended close here.
    files.children = std::move(kept);
}

GroupMembers::GroupMembers(pid_t root, pid_t group) : root_(root), group_(group) {}

GroupMembers::~GroupMembers() = default;

std::unique_ptr<GroupMembers::Files> GroupMembers::open(pid_t pid) const {
    const std::string base = "/proc/" + std::to_string(pid);
    auto files = std::make_unique<Files>();
    files->pid = pid;
    files->stat = FileDescriptor(::open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    files->statm = FileDescriptor(::open((base + "/statm").c_str(), O_RDONLY | O_CLOEXEC));
    files->tasks = ::opendir((base + "/task").c_str());
    if (!files->stat.isOpen() || !files->statm.isOpen() || !files->tasks) return nullptr;
    return files;
}

uint64_t GroupMembers::residentBytes() {
    if (root_ < 1 || group_ < 1) return 0;
    std::vector<pid_t> pending{root_};
    pending.insert(pending.end(), members_.begin(), members_.end());
    std::vector<pid_t> found;
    std::vector<std::unique_ptr<Files>> kept;
    uint64_t sum = 0;
    static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    for (size_t next = 0; next < pending.size(); ++next) {
        const pid_t pid = pending[next];
        if (std::find(found.begin(), found.end(), pid) != found.end()) continue;
        std::unique_ptr<Files> files;
        const auto held = std::find_if(files_.begin(), files_.end(), [&](const auto& f) { return f && f->pid == pid; });
        if (held != files_.end()) files = std::move(*held);
        else files = open(pid);
        if (!files) continue;
        // A process that ended or left the group is not followed (its files close here).
        const auto stat = readAgain(files->stat.get());
        if (!stat || groupOfStat(*stat) != group_) continue;
        found.push_back(pid);
        // statm's resident pages, as the whole-table scan read them (stat's field 24 is only an estimate).
        if (const auto statm = readAgain(files->statm.get())) {
            std::istringstream in(*statm);
            std::string size, resident;
            if (in >> size >> resident)
                if (const auto pages = parseNumber<uint64_t>(resident)) sum += *pages * page;
        }
        appendChildren(*files, pending);
        kept.push_back(std::move(files));
    }
    members_ = std::move(found);
    files_ = std::move(kept);
    return sum;
}

namespace {

// Whether a process of `group` still runs: a signal-0 probe first, which finds nothing once the group is
// gone; when it finds something, the table is read to tell running members from ended ones whose new
// parent has not collected them yet (a zombie holds no memory and does nothing).
bool groupStillRuns(pid_t group) {
    if (::kill(-group, 0) != 0 && errno == ESRCH) return false;
    for (pid_t pid : listProcessIds()) {
        const auto f = statFields(pid);
        if (!f || f->size() < 3 || parseNumber<pid_t>((*f)[2]) != group) continue;
        if ((*f)[0] != "Z" && (*f)[0] != "X") return true;
    }
    return false;
}

}  // namespace

bool waitForGroupToEnd(pid_t group, std::chrono::milliseconds bound) {
    if (group < 1) return true;
    const auto end = std::chrono::steady_clock::now() + bound;
    // Members killed a moment ago are usually gone within a millisecond or two.
    for (auto step = std::chrono::microseconds(200);; step = std::min(step * 2, std::chrono::microseconds(10000))) {
        if (!groupStillRuns(group)) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, end - now));
    }
}

SpawnResult spawnProcess(const SpawnOptions& options) {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    // A child starts clean: default dispositions for every signal and nothing blocked, whatever this
    // process (or a thread of it) ignores or blocks; standard input reads nothing, so a tool that waits
    // for input ends instead of hanging on ours.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    sigset_t everySignal, noSignal;
    sigfillset(&everySignal);
    sigdelset(&everySignal, SIGKILL);
    sigdelset(&everySignal, SIGSTOP);
    sigemptyset(&noSignal);
    posix_spawnattr_setsigdefault(&attr, &everySignal);
    posix_spawnattr_setsigmask(&attr, &noSignal);
    if (options.standardInput)
        posix_spawn_file_actions_adddup2(&actions, *options.standardInput, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.logFile) {
        posix_spawn_file_actions_addopen(&actions, 1, options.logFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        if (options.standardOutput) posix_spawn_file_actions_adddup2(&actions, *options.standardOutput, 1);
        if (options.standardError) posix_spawn_file_actions_adddup2(&actions, *options.standardError, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : options.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, options.executable.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return {0, rc};
    return {pid, 0};
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
}

}  // namespace zendry::platform

namespace zendry::platform {

uint64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t bytes = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
    std::ifstream in("/sys/fs/cgroup/memory.max");
    std::string text;
    if (in >> text) {
        uint64_t limit = 0;
        const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
        if (ec == std::errc() && p == text.data() + text.size() && limit > 0 && (bytes == 0 || limit < bytes))
            bytes = limit;
    }
    return bytes;
}

}  // namespace zendry::platform
