/*
 * Finds outside programs on disk by two routes. locateTool tries a fixed list of places in order
 * and throws when none holds a program; the optional lookups try the worker's own folder, then an
 * environment variable, and hand a miss back as nullopt. Both routes accept a path only through
 * isProgram. Just the worker's folder is remembered, so each lookup checks the disk again.
 */
#include "worker/driver/ToolLookup.hpp"

#include "base/ZendryError.hpp"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry {

namespace toollookup {

const std::filesystem::path& ownFolder() {
    // Resolved on the first call and kept for the process. If the link cannot be read the path
    // stays empty, which the lookups take as having no folder beside the worker.
    static const std::filesystem::path folder = [] {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path() : exe.parent_path();
    }();
    return folder;
}

bool isProgram(const std::filesystem::path& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> programFromEnvironment(const char* variable) {
    const char* raw = std::getenv(variable);
    if (!raw) return std::nullopt;
    const std::filesystem::path path(raw);
    if (!path.is_absolute() || !isProgram(path)) return std::nullopt;
    return path;
}

std::vector<std::filesystem::path> places(const std::string& name, const std::filesystem::path& besideWorker) {
    std::vector<std::filesystem::path> out;
    // An empty folder joined with a name would give the bare name, a path relative to the current
    // directory.
    if (!besideWorker.empty()) out.push_back(besideWorker / name);
    out.push_back(std::filesystem::path(ZENDRY_TOOLS_PREFIX) / "bin" / name);
    out.push_back(std::filesystem::path("/usr/bin") / name);
    return out;
}

std::optional<std::filesystem::path> besideOrEnvironment(const std::string& name, const char* variable,
                                                         const std::filesystem::path& besideWorker) {
    if (!besideWorker.empty() && isProgram(besideWorker / name)) return besideWorker / name;
    return programFromEnvironment(variable);
}

}  // namespace toollookup

std::filesystem::path locateTool(const std::string& name) {
    // A name is a plain file name; anything with a folder in it is never looked up.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw ZendryError(ErrorCode::codecUnavailable, name);
    for (const auto& place : toollookup::places(name, toollookup::ownFolder()))
        if (toollookup::isProgram(place)) return place;
    throw ZendryError(ErrorCode::codecUnavailable, name);
}

std::optional<std::filesystem::path> locateHeifDec() {
    return toollookup::besideOrEnvironment("heif-dec", "ZENDRY_HEIF_DEC", toollookup::ownFolder());
}

std::optional<std::filesystem::path> locateCjpegli() {
    return toollookup::besideOrEnvironment("cjpegli", "ZENDRY_CJPEGLI", toollookup::ownFolder());
}

}  // namespace zendry
