/*
 * Holds the scratch folder open and works on its entries by name relative to that descriptor. The
 * constructor judges the folder once and keeps the first problem found. After that descriptor()
 * throws, while the other operations report failure or do nothing.
 */
#include "worker/driver/ScratchFolder.hpp"

#include "base/ZendryError.hpp"
#include "platform/process/NewFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>

namespace zendry {

ScratchFolder::ScratchFolder(const std::filesystem::path& path) : path_(path) {
    fd_ = platform::FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // Owner and mode are read from the descriptor, so they belong to the folder actually held,
    // whatever the path names later.
    if (!fd_.isOpen() || ::fstat(fd_.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem_ = "not a folder";
    } else if (st.st_uid != ::geteuid()) {
        problem_ = "not owned by the worker's user";
    } else if ((st.st_mode & 07777) != 0700) {
        problem_ = "not private (mode 0700)";
    }
}

ScratchFolder::~ScratchFolder() = default;

int ScratchFolder::descriptor() const {
    if (problem_) throw ZendryError(invalid);
    return fd_.get();
}

bool ScratchFolder::holds(const std::filesystem::path& file) const {
    if (problem_ || !file.has_filename()) return false;
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    struct stat folder {}, parent {};
    if (::fstat(fd_.get(), &folder) != 0 || ::stat(absolute.parent_path().c_str(), &parent) != 0) return false;
    const std::string name = absolute.filename().string();
    // Device and inode identify the folder however its path is spelled; the entry itself need not
    // exist.
    return folder.st_dev == parent.st_dev && folder.st_ino == parent.st_ino && name != "." && name != "..";
}

platform::FileDescriptor ScratchFolder::openForWriting(const std::string& name, bool append) const {
    if (problem_) {
        // No system call has failed here, so errno is set by hand for callers that report it.
        errno = ENOTDIR;
        return platform::FileDescriptor();
    }
    if (append) {
        // An existing file is appended to only when it is a plain file of ours with this one name.
        platform::FileDescriptor fd(
            ::openat(fd_.get(), name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.isOpen() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) return fd;
    }
    // Also reached when appending finds no acceptable entry; the new file then starts empty but
    // keeps O_APPEND.
    return platform::FileDescriptor(platform::createNewFileAt(fd_.get(), name.c_str(), 0600, append ? O_APPEND : 0));
}

void ScratchFolder::clearPlanted(const std::vector<std::string>& arguments) const {
    if (problem_) return;
    const std::filesystem::path folder = path_.lexically_normal();
    for (const std::string& argument : arguments) {
        // A path alone, or the value of a name=path option.
        const size_t equals = argument.find('=');
        // For "--out=/scratch/a.png" the whole argument has the parent "--out=/scratch" and is
        // passed over, while the value matches. Without an equals sign the value is empty and is
        // skipped for having no file name.
        const std::string_view value =
            equals == std::string::npos ? std::string_view() : std::string_view(argument).substr(equals + 1);
        for (const std::string_view text : {std::string_view(argument), value}) {
            const std::filesystem::path file(text);
            if (!file.has_filename() || file.parent_path().lexically_normal() != folder) continue;
            const std::string name = file.filename().string();
            struct stat st {};
            if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
            // Unlinking takes away only this name, so a link's target or a file's other names stay
            // untouched.
            if (!S_ISREG(st.st_mode) || st.st_nlink != 1) ::unlinkat(fd_.get(), name.c_str(), 0);
        }
    }
}

bool ScratchFolder::writeAtomically(const std::string& name, const std::string& bytes) const {
    if (problem_) return false;
    const std::string aside = "." + name + ".writing";
    if (!platform::writeNewFileAt(fd_.get(), aside.c_str(),
                                  {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
        return false;
    // The rename replaces the entry in one step, so a reader finds the old bytes or the new ones,
    // never a part.
    if (::renameat(fd_.get(), aside.c_str(), fd_.get(), name.c_str()) == 0) return true;
    ::unlinkat(fd_.get(), aside.c_str(), 0);
    return false;
}

}  // namespace zendry
