/*
 * Tells scratch roots still in use from those left behind by a process that has ended, and deletes
 * the latter. A process marks its root through claim, which writes its number and start time as a
 * small JSON file; sweep later reads the mark through recordedOwner and puts it to the caller's
 * isAlive. A root without a readable mark is judged by its age, and stays in any case while
 * another copy of the program runs. Until a root is claimed, those two tests and the keeping
 * argument are what hold it back from removal.
 */
#include "core/scratch/ScratchSweep.hpp"

#include "core/files/PathName.hpp"
#include "core/jobs/Uuid.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"
#include "platform/process/Process.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry::scratchsweep {

namespace {

// Parsing with exceptions off turns bad text into a discarded value, which is no object, so it
// ends at the first check.
std::optional<Owner> decodeOwner(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    for (const char* key : {"pid", "seconds", "microseconds"})
        if (!j.contains(key) || !j[key].is_number_integer()) return std::nullopt;
    // The library keeps unsigned and signed integers apart, so both are range-checked before the
    // cast. A pid of 4294967297 would otherwise narrow to 1 and name a different process.
    auto in32 = [](const nlohmann::json& v) -> std::optional<int32_t> {
        if (v.is_number_unsigned()) {
            const auto u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
            return static_cast<int32_t>(u);
        }
        const auto s = v.get<int64_t>();
        if (s < INT32_MIN || s > INT32_MAX) return std::nullopt;
        return static_cast<int32_t>(s);
    };
    auto in64 = [](const nlohmann::json& v) -> std::optional<int64_t> {
        if (v.is_number_unsigned()) {
            const auto u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<int64_t>(u);
        }
        return v.get<int64_t>();
    };
    auto pid = in32(j["pid"]);
    auto seconds = in64(j["seconds"]);
    auto micro = in32(j["microseconds"]);
    if (!pid || !seconds || !micro) return std::nullopt;
    return Owner{*pid, *seconds, *micro};
}

// Reads a regular file by a name inside an open directory, refusing links and anything over 1,024 bytes.
std::optional<std::string> readOwnerFile(const std::filesystem::path& root) {
    const auto path = root / ownerFile;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 1024) return std::nullopt;
    // The entry may have been replaced since lstat: O_NOFOLLOW refuses a link, O_NONBLOCK keeps
    // the open from hanging on a pipe, and fstat repeats the checks on what was really opened.
    const platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) return std::nullopt;
    struct stat fst {};
    if (::fstat(fd.get(), &fst) != 0 || !S_ISREG(fst.st_mode) || fst.st_size > 1024) return std::nullopt;
    // One byte more than allowed, so a file that grew after fstat shows as 1,025 bytes read and is
    // refused.
    std::string text(1025, '\0');
    const size_t got = platform::readFully(fd.get(), text.data(), text.size());
    if (got > 1024) return std::nullopt;
    text.resize(got);
    return text;
}

}  // namespace

std::optional<Owner> Owner::process(pid_t pid) {
    if (pid < 1) return std::nullopt;
    auto t = platform::startTime(pid);
    if (!t) return std::nullopt;
    return Owner{pid, t->seconds, t->microseconds};
}

std::optional<Owner> Owner::current() { return process(::getpid()); }

// A reused process number fails here because its start time differs. When no start time can be
// read, the signal probe on the number alone decides.
bool Owner::isAlive() const {
    if (pid >= 1) {
        if (auto t = platform::startTime(pid)) return t->seconds == seconds && t->microseconds == microseconds;
    }
    return platform::signalProbeAlive(pid);
}

void claim(const std::filesystem::path& root) {
    auto owner = Owner::current();
    if (!owner) return;
    const nlohmann::json j = {{"pid", owner->pid}, {"seconds", owner->seconds}, {"microseconds", owner->microseconds}};
    const std::string text = j.dump();
    // The temporary file lies in the root itself, so the rename stays within one file system and a
    // reader finds either the old mark or the whole new one.
    const auto temp = root / (std::string(".") + ownerFile + "." + Uuid::random().string());
    platform::FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen()) return;
    bool ok = platform::writeAll(fd.get(), text.data(), text.size());
    // The call stands before "ok" here and in the next line so that it runs even after a failed
    // write. fchmod is needed because the umask can take bits off the mode given to open.
    ok = ::fchmod(fd.get(), 0600) == 0 && ok;
    ok = fd.close() && ok;
    if (!ok || ::rename(temp.c_str(), (root / ownerFile).c_str()) != 0) ::unlink(temp.c_str());
}

std::optional<Owner> recordedOwner(const std::filesystem::path& root) {
    auto text = readOwnerFile(root);
    if (!text) return std::nullopt;
    return decodeOwner(*text);
}

bool isRootName(const std::string& name) {
    const std::string prefix = scratchlayout::rootPrefix;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    // Printing the parsed UUID must give the same text back, so a folder with another spelling of
    // a valid UUID is not taken for a root.
    auto u = Uuid::parse(rest);
    return u && u->string() == rest;
}

bool anotherZendryRunning() {
    const pid_t self = ::getpid();
    for (pid_t id : platform::listProcessIds()) {
        if (id < 1 || id == self) continue;
        auto exe = platform::executablePath(id);
        if (exe && lastPathComponent(*exe) == "Zendry") return true;
    }
    return false;
}

std::vector<std::filesystem::path> sweep(const std::filesystem::path& folder,
                                         const std::optional<std::filesystem::path>& keeping,
                                         std::chrono::system_clock::time_point now, bool anotherRunning,
                                         const std::function<bool(const Owner&)>& isAlive) {
    std::vector<std::filesystem::path> removed;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return removed;
    // The names are collected first, so that removals do not change the directory while it is
    // being read.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);

    const std::string kept = keeping ? lastPathComponent(keeping->string()) : std::string();
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    for (const auto& name : names) {
        if (!isRootName(name)) continue;
        if (keeping && name == kept) continue;
        const auto root = folder / name;
        struct stat st {};
        // lstat looks at the entry itself, so a link to a directory is not taken for a root.
        if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        bool remove;
        if (auto owner = recordedOwner(root)) {
            remove = !isAlive(*owner);
        } else if (anotherRunning) {
            // The unmarked root may belong to that other process, between creating and claiming
            // it.
            remove = false;
        } else {
            // Strictly older than the limit: at 3,600 seconds a root stays, at 3,601 it goes. A
            // modification time in the future gives a negative age and stays.
            remove = static_cast<double>(nowSeconds - static_cast<int64_t>(st.st_mtim.tv_sec)) > unmarkedAge;
        }
        if (!remove) continue;
        std::error_code ec;
        // remove_all does not follow links inside the root.
        std::filesystem::remove_all(root, ec);
        // A root whose removal failed partway is not reported, though some of its content may be
        // gone.
        if (!ec) removed.push_back(root);
    }
    return removed;
}

}  // namespace zendry::scratchsweep
