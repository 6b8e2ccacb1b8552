#include "worker/driver/SourceIntake.hpp"

#include "platform/image/Sniff.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "worker/driver/PlatformError.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <vector>

namespace zendry::sourceintake {

namespace {

using Descriptor = platform::FileDescriptor;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Immutable and append-only files cannot be made private (clearing those flags needs privileges we lack).
bool hasLockingFlags(int fd) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;  // no flags on this file system
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

}  // namespace

SourceFacts facts(const std::filesystem::path& source) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) {
        const int error = errno;
        const std::string name = "The file “" + source.filename().string() + "” couldn’t be opened";
        if (error == ENOENT || error == ENOTDIR) throw PlatformError(error, name + " because there is no such file.");
        if (error == EACCES || error == EPERM)
            throw PlatformError(error, name + " because you don’t have permission to view it.");
        throw PlatformError::file(error, "opened", source.filename().string());
    }
    SourceFacts f;
    f.isRegularFile = S_ISREG(st.st_mode);
    f.isDirectory = S_ISDIR(st.st_mode);
    f.isSymbolicLink = S_ISLNK(st.st_mode);
    f.bytes = static_cast<int64_t>(st.st_size);
    f.modified = st.st_mtim;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    return f;
}

PrivateCopy copyPrivately(const std::filesystem::path& source, const SourceFacts& before,
                          const ScratchFolder& scratch, const std::string& copyName) {
    // O_NONBLOCK: a FIFO or device swapped in after the facts were read cannot hang the open.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) throw ZendryError(refusals::unreadableSource());
        if (error == ELOOP) throw ZendryError(refusals::sourceChanged());
        throw PlatformError::file(error, "opened", source.filename().string());
    }
    struct stat first {};
    if (::fstat(in.get(), &first) != 0) throw PlatformError::file(errno, "read", source.filename().string());
    // The descriptor must be the file whose facts were judged.
    if (!S_ISREG(first.st_mode) || first.st_dev != before.device || first.st_ino != before.inode ||
        static_cast<int64_t>(first.st_size) != before.bytes || !sameTime(first.st_mtim, before.modified))
        throw ZendryError(refusals::sourceChanged());
    if (hasLockingFlags(in.get())) throw ZendryError(ErrorCode::workingCopyFailed);

    const int folder = scratch.descriptor();
    // Whatever stands under the name (an earlier copy, a planted link) goes; the link itself, never its target.
    ::unlinkat(folder, copyName.c_str(), 0);
    Descriptor out(::openat(folder, copyName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) throw PlatformError::file(errno, "saved", copyName);
    // A copy that does not complete goes at once: on a full disk its bytes are the room the result needs.
    struct RemoveUnlessKept {
        int folder;
        const std::string& name;
        bool kept = false;
        ~RemoveUnlessKept() {
            if (!kept) ::unlinkat(folder, name.c_str(), 0);
        }
    } partial{folder, copyName};

    // Never more than one byte past the judged size: a file that keeps growing is caught, not copied whole.
    const int64_t most = before.bytes + 1;
    int64_t copied = 0;
    // Room for 1 MiB at the most, left unfilled: a small file then touches only the pages it needs.
    const size_t room = static_cast<size_t>(std::min<int64_t>(int64_t{1} << 20, most));
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(room);
    while (copied < most) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room), most - copied));
        const ssize_t n = ::read(in.get(), buffer.get(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (error == EACCES || error == EPERM) throw ZendryError(refusals::unreadableSource());
            throw PlatformError::file(error, "read", source.filename().string());
        }
        if (n == 0) break;
        if (!platform::writeAll(out.get(), buffer.get(), static_cast<size_t>(n)))
            throw PlatformError::file(errno, "saved", copyName);
        copied += n;
    }

    // Secure the copy: a plain file of ours, one link, no locking flags, mode 0600.
    struct stat copy {};
    if (::fstat(out.get(), &copy) != 0 || !S_ISREG(copy.st_mode) || copy.st_nlink != 1 || copy.st_uid != ::geteuid() ||
        hasLockingFlags(out.get()) || ::fchmod(out.get(), 0600) != 0)
        throw ZendryError(ErrorCode::workingCopyFailed);

    struct stat after {};
    if (::fstat(in.get(), &after) != 0) throw PlatformError::file(errno, "read", source.filename().string());
    if (after.st_size != first.st_size || !sameTime(after.st_mtim, first.st_mtim) || copied != before.bytes)
        throw ZendryError(refusals::sourceChanged());
    // No fsync: the copy is read only while this run lasts, through the page cache, and a crash sweeps the
    // scratch folder anyway; on a busy disk a flush waits for everyone's writes (hundreds of milliseconds).

    PrivateCopy result;
    if (::fstat(out.get(), &copy) != 0) throw PlatformError::file(errno, "read", copyName);
    result.bytes = static_cast<int64_t>(copy.st_size);
    if (result.bytes < 1) throw ZendryError(refusals::emptyFile());
    if (result.bytes > refusals::sourceLimitBytes) throw ZendryError(refusals::overSizeLimit());

    uint8_t head[4096] = {};
    const std::optional<size_t> got = platform::readFullyAt(out.get(), 0, head, sizeof head);
    if (!got) throw PlatformError::file(errno, "read", copyName);
    result.isPDF = *got >= 5 && std::string_view(reinterpret_cast<const char*>(head), 5) == "%PDF-";
    result.isImage = platform::sniffTypeIdentifier(std::span<const uint8_t>(head, *got)).has_value();
    partial.kept = true;
    return result;
}

}  // namespace zendry::sourceintake
