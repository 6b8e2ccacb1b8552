/*
 * Reads a regular file whole, up to a byte limit, and reports text, an errno value or tooLarge.
 * The checks use the open descriptor, so replacing the path meanwhile does not change which file
 * is read.
 */
#include "core/jobs/PlainFile.hpp"

#include "platform/process/FileDescriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry::plainfile {

Contents read(const std::filesystem::path& path, int64_t limitBytes) {
    Contents out;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOFOLLOW makes it
    // fail when the last component is a symbolic link.
    const platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) {
        out.error = errno;
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        out.error = errno;
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = EINVAL;
        return out;
    }
    if (st.st_size > limitBytes) {
        out.tooLarge = true;
        return out;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is retried.
            if (errno == EINTR) continue;
            out.error = errno;
            return out;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // It may have grown since it was measured.
        if (static_cast<int64_t>(text.size()) > limitBytes) {
            out.tooLarge = true;
            return out;
        }
    }
    out.text = std::move(text);
    return out;
}

}  // namespace zendry::plainfile
