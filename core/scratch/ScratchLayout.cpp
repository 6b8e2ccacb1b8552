#include "core/scratch/ScratchLayout.hpp"

#include "platform/process/FileDescriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry::scratchlayout {

namespace {

using platform::FileDescriptor;

// A directory stream over an open folder, which then owns its descriptor (closedir closes it); none when the
// folder is not open or no stream can be made, and then the folder is closed here.
DIR* streamOf(FileDescriptor folder) {
    if (!folder.isOpen()) return nullptr;
    DIR* dir = ::fdopendir(folder.get());
    if (dir) folder.release();
    return dir;
}

// Files with more than one name seen so far (a dragged-out copy is a hard link of its artifact), by device
// and inode: their bytes are held once, however many names they have below the folders summed.
using SeenFiles = std::set<std::pair<dev_t, ino_t>>;

// Sums regular files below an open directory, walking with lstat semantics (no link is followed).
int64_t bytesBelow(FileDescriptor folder, int depth, SeenFiles& seen) {
    if (depth > 64) return 0;
    DIR* dir = streamOf(std::move(folder));
    if (!dir) return 0;
    int64_t sum = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            if (st.st_nlink <= 1 || seen.emplace(st.st_dev, st.st_ino).second) sum += static_cast<int64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            sum += bytesBelow(
                FileDescriptor(::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                depth + 1, seen);
        }
    }
    ::closedir(dir);
    return sum;
}

// Removes an entry of a directory without following links; folders go with their contents.
void removeEntry(int dirfd, const char* name, int depth) {
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode) && depth < 64) {
        if (DIR* dir = streamOf(FileDescriptor(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)))) {
            std::vector<std::string> names;
            while (const dirent* e = ::readdir(dir))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.emplace_back(e->d_name);
            for (const auto& n : names) removeEntry(::dirfd(dir), n.c_str(), depth + 1);
            ::closedir(dir);
        }
        ::unlinkat(dirfd, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(dirfd, name, 0);
    }
}

}  // namespace

std::filesystem::path directory(const std::filesystem::path& root, const WorkItem& item) {
    std::string name = item.jobID.string();
    if (item.alternative) name += "." + alternative::rawValue(*item.alternative);
    return root / name;
}

std::filesystem::path newRoot(const std::filesystem::path& folder) {
    return folder / (std::string(rootPrefix) + Uuid::random().string());
}

int64_t treeBytes(const std::filesystem::path& folder) {
    SeenFiles seen;
    return bytesBelow(FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), 0, seen);
}

int64_t heldBytes(const std::filesystem::path& root) {
    DIR* dir = streamOf(FileDescriptor(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!dir) return 0;
    int64_t sum = 0;
    SeenFiles seen;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        sum += bytesBelow(
            FileDescriptor(::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), 0, seen);
    }
    ::closedir(dir);
    return sum;
}

void removeIntermediates(const std::filesystem::path& folder, const std::string& artifact) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen()) return;
    removeIntermediates(fd.get(), artifact);
}

void removeIntermediates(int folderDescriptor, const std::string& artifact) {
    // A directory stream of its own, read from the start, so the caller's descriptor is left as it was.
    DIR* dir = streamOf(FileDescriptor(::openat(folderDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!dir) return;
    std::vector<std::string> doomed;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name == artifact) continue;
        if (std::any_of(kept.begin(), kept.end(), [&](const char* k) { return name == k; })) continue;
        doomed.push_back(name);
    }
    for (const auto& n : doomed) removeEntry(::dirfd(dir), n.c_str(), 0);
    ::closedir(dir);
}

}  // namespace zendry::scratchlayout
