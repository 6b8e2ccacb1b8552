/*
 * Creates files by removing the name and then opening it exclusively, and moves whole buffers
 * through descriptors with loops that resume after short transfers and EINTR. The path versions
 * pass AT_FDCWD to the folder versions, so both follow the same steps. Failures leave their reason
 * in errno, which the cleanup paths take care to preserve.
 */
#include "platform/process/NewFile.hpp"

#include "platform/process/FileDescriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace zendry::platform {

int createNewFileAt(int folder, const char* name, mode_t mode, int flags) {
    // A missing name is the usual case and no error. If the name reappears before the open, O_EXCL
    // makes that fail with EEXIST instead of opening the other file.
    if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) return -1;
    return ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | flags, mode);
}

int createNewFile(const std::filesystem::path& path, mode_t mode) {
    return createNewFileAt(AT_FDCWD, path.c_str(), mode);
}

std::FILE* createNewStream(const std::filesystem::path& path, mode_t mode) {
    FileDescriptor fd(createNewFile(path, mode));
    if (!fd.isOpen()) return nullptr;
    // If fdopen fails, fd still owns the descriptor and closes it on return, leaving fdopen's
    // errno in place.
    std::FILE* stream = ::fdopen(fd.get(), "wb");
    // The stream closes the descriptor from here on.
    if (stream) fd.release();
    return stream;
}

bool writeAll(int fd, const void* data, size_t size) {
    const auto* next = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, next, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied; retrying could loop
            // forever.
            if (n == 0) errno = EIO;
            return false;
        }
        next += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

size_t readFully(int fd, void* into, size_t size) {
    auto* next = static_cast<uint8_t*>(into);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, next + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // An error ends the loop just as the end of the file does, so a short count does not tell
        // which happened.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::optional<size_t> readFullyAt(int fd, uint64_t offset, void* into, size_t size) {
    auto* next = static_cast<uint8_t*>(into);
    size_t done = 0;
    while (done < size) {
        // The offset advances with the count: after 300 of 1000 bytes at offset 4096, the next
        // read asks for 700 at 4396. The descriptor's own position does not move.
        const ssize_t n = ::pread(fd, next + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// `piece` must be above 0, since a read into an empty buffer returns 0 and would pass for the end
// of the input.
std::optional<size_t> copyAll(int from, int to, size_t piece) {
    std::vector<uint8_t> buffer(piece);
    size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return total;
        if (!writeAll(to, buffer.data(), static_cast<size_t>(n))) return std::nullopt;
        total += static_cast<size_t>(n);
    }
}

bool writeNewFileAt(int folder, const char* name, std::span<const uint8_t> bytes, mode_t mode) {
    FileDescriptor fd(createNewFileAt(folder, name, mode));
    if (!fd.isOpen()) return false;
    bool ok = writeAll(fd.get(), bytes.data(), bytes.size());
    int error = errno;
    // A failed close counts as a failed write, because some errors surface only then. An earlier
    // write error takes precedence, and its errno is restored after the unlink.
    if (!fd.close() && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(folder, name, 0);
        errno = error;
    }
    return ok;
}

bool writeNewFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, mode_t mode) {
    return writeNewFileAt(AT_FDCWD, path.c_str(), bytes, mode);
}

}  // namespace zendry::platform
