/*
 * Names the scratch folders of work items, adds up the bytes they hold and clears out what is no
 * longer needed. Sizes and removals are worked out by walking open directory descriptors, with
 * each entry looked up relative to its open parent and links not followed. Errors on single
 * entries are passed over, so a sum can be too low and a removal can leave something behind
 * without the caller being told.
 */
#include "core/jobs/ScratchLayout.hpp"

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

// Files with more than one name seen so far (a dragged-out copy is a hard link of its artifact), by device
// and inode: their bytes are held once, however many names they have below the folders summed.
using SeenFiles = std::set<std::pair<dev_t, ino_t>>;

// Sums regular files below an open directory, walking with lstat semantics (no link is followed).
int64_t bytesBelow(int dirfd, int depth, SeenFiles& seen) {
    if (depth > 64) return 0;
    // From here the stream owns the descriptor and closedir closes it; only when fdopendir fails
    // must it be closed by hand.
    DIR* dir = ::fdopendir(dirfd);
    if (!dir) {
        ::close(dirfd);
        return 0;
    }
    int64_t sum = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        // An entry may vanish between the listing and this call; it then adds nothing.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            // Files with a single name skip the set, which keeps it small. For a 10 MB file with
            // two names, the second emplace reports a known inode and the sum stays at 10 MB.
            if (st.st_nlink <= 1 || seen.emplace(st.st_dev, st.st_ino).second) sum += static_cast<int64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW is needed again, since the entry could have been replaced by a link after
            // fstatat saw a folder.
            const int child = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) sum += bytesBelow(child, depth + 1, seen);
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
        const int child = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
            DIR* dir = ::fdopendir(child);
            if (dir) {
                // Names are gathered before anything is removed, because changing a directory
                // while reading it can affect what readdir still returns.
                std::vector<std::string> names;
                while (const dirent* e = ::readdir(dir))
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                        names.emplace_back(e->d_name);
                for (const auto& n : names) removeEntry(::dirfd(dir), n.c_str(), depth + 1);
                ::closedir(dir);
            } else {
                ::close(child);
            }
        }
        ::unlinkat(dirfd, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(dirfd, name, 0);
    }
}

}  // namespace

// The job's own folder is named by its ID alone; an alternative adds a dot and its raw value, so
// the two never share a folder.
std::filesystem::path directory(const std::filesystem::path& root, const WorkItem& item) {
    std::string name = item.jobID.string();
    if (item.alternative) name += "." + alternative::rawValue(*item.alternative);
    return root / name;
}

std::filesystem::path newRoot(const std::filesystem::path& folder) {
    return folder / (std::string(rootPrefix) + Uuid::random().string());
}

int64_t treeBytes(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    SeenFiles seen;
    // bytesBelow takes over the descriptor, so it is not closed here.
    return bytesBelow(fd, 0, seen);
}

// Counts only what lies inside the folders directly below the root; loose files in the root itself
// are left out.
int64_t heldBytes(const std::filesystem::path& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    int64_t sum = 0;
    // One set serves all the folders, so a file linked from two of them is counted once.
    SeenFiles seen;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        const int child = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) sum += bytesBelow(child, 0, seen);
    }
    ::closedir(dir);
    return sum;
}

void removeIntermediates(const std::filesystem::path& folder, const std::string& artifact) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    removeIntermediates(fd, artifact);
    ::close(fd);
}

void removeIntermediates(int folderDescriptor, const std::string& artifact) {
    // A directory stream of its own, read from the start, so the caller's descriptor is left as it was.
    const int fd = ::openat(folderDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> doomed;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name == artifact) continue;
        // Names are spared only at this top level; a folder that is not spared goes with
        // everything in it, whatever its files are called.
        if (std::any_of(kept.begin(), kept.end(), [&](const char* k) { return name == k; })) continue;
        doomed.push_back(name);
    }
    // The list is complete before the first removal, for the same reason as in removeEntry.
    for (const auto& n : doomed) removeEntry(::dirfd(dir), n.c_str(), 0);
    ::closedir(dir);
}

}  // namespace zendry::scratchlayout
