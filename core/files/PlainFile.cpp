/*
 * Reads a whole regular file into a string or a byte vector through one shared template. The file
 * is opened first and then checked through its descriptor, so the checks apply to the very file
 * that is read. Both callers drop a partly filled buffer on failure.
 */
#include "core/files/PlainFile.hpp"

#include "platform/process/FileDescriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry::plainfile {

namespace {

// Fills `out` with the whole file; the errno of a failure, or 0 (with `tooLarge` set when it holds more
// than the limit).
template <typename Buffer>
int readInto(const std::filesystem::path& path, int64_t limitBytes, Links links, Buffer& out, bool& tooLarge) {
    // O_NONBLOCK returns at once from opening a FIFO, and O_NOCTTY keeps a terminal device from
    // becoming the controlling terminal; the regular-file check below then refuses both.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const platform::FileDescriptor fd(::open(path.c_str(), flags));
    if (!fd.isOpen()) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (st.st_size > limitBytes) {
        tooLarge = true;
        return 0;
    }
    out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65'536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any byte arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        out.insert(out.end(), buffer, buffer + n);
        // It may have grown since it was measured.
        if (static_cast<int64_t>(out.size()) > limitBytes) {
            tooLarge = true;
            return 0;
        }
    }
}

}  // namespace

Contents read(const std::filesystem::path& path, int64_t limitBytes, Links links) {
    Contents out;
    std::string text;
    out.error = readInto(path, limitBytes, links, text, out.tooLarge);
    // The text stays unset unless the read was complete; an empty file gives an empty string, not
    // none.
    if (out.error == 0 && !out.tooLarge) out.text = std::move(text);
    return out;
}

std::optional<std::vector<uint8_t>> readBytes(const std::filesystem::path& path, int64_t limitBytes, Links links) {
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
    if (readInto(path, limitBytes, links, bytes, tooLarge) != 0 || tooLarge) return std::nullopt;
    return bytes;
}

}  // namespace zendry::plainfile
