/*
 * Tells whether a disk is full and whether a PNG file was cut short. Free space comes from
 * statvfs, and a caught error is searched for a disk-full errno through the exceptions nested in
 * it, both exception overloads sharing one recursive walk. The PNG check hops from chunk header to
 * chunk header by their stated lengths and never reads the chunk data or verifies a checksum.
 */
#include "core/files/DiskSpace.hpp"

#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace zendry::diskspace {

std::optional<int64_t> available(const std::filesystem::path& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    const uint64_t maxBlocks = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const uint64_t blocks = std::min<uint64_t>(st.f_bavail, maxBlocks);
    // f_bavail is counted in fragments of f_frsize bytes; the block size stands in when a file
    // system reports no fragment size. With 1000 free and 4096 each, the result is 4,096,000.
    const uint64_t size = st.f_frsize ? st.f_frsize : st.f_bsize;
    // Saturate rather than wrap for absurd figures.
    if (size != 0 && blocks > maxBlocks / size) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(blocks * size);
}

bool isNearlyFull(const std::filesystem::path& path) {
    auto free = available(path);
    // A volume that cannot be measured counts as not nearly full.
    return free && *free < fullBelowBytes;
}

bool isOutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

namespace {
bool chainHasOutOfSpace(std::exception_ptr e, int depth) {
    // The depth limit ends the walk on a very long chain; depths 0 to 7 are looked at.
    if (!e || depth >= 8) return false;
    try {
        std::rethrow_exception(e);
    } catch (const std::system_error& se) {
        // The number is an errno only in these two categories; another category may use the same
        // value for something else.
        if (se.code().category() == std::generic_category() || se.code().category() == std::system_category())
            if (isOutOfSpace(se.code().value())) return true;
        if (auto n = dynamic_cast<const std::nested_exception*>(&se)) return chainHasOutOfSpace(n->nested_ptr(), depth + 1);
    } catch (const std::exception& other) {
        if (auto n = dynamic_cast<const std::nested_exception*>(&other))
            return chainHasOutOfSpace(n->nested_ptr(), depth + 1);
    } catch (...) {
    }
    return false;
}
}  // namespace

bool isOutOfSpace(std::exception_ptr error) { return chainHasOutOfSpace(error, 0); }

bool isOutOfSpace(const std::exception& error) {
    if (auto se = dynamic_cast<const std::system_error*>(&error))
        if (isOutOfSpace(se->code().value())) return true;
    // Starts at depth 1 because this error was already looked at above.
    if (auto n = dynamic_cast<const std::nested_exception*>(&error)) return chainHasOutOfSpace(n->nested_ptr(), 1);
    return false;
}

}  // namespace zendry::diskspace

namespace zendry::pngcontainer {

bool chunkType(const unsigned char type[4], const char tag[5]) { return std::memcmp(type, tag, 4) == 0; }

namespace {
bool readAt(int fd, uint64_t offset, unsigned char* out, size_t n) {
    return platform::readFullyAt(fd, offset, out, n) == n;
}
}  // namespace

bool isIncomplete(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which then fails the seek below and gives
    // false.
    const platform::FileDescriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!opened.isOpen()) return false;
    const int fd = opened.get();
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return false;
    const uint64_t size = static_cast<uint64_t>(end);
    static const unsigned char signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    unsigned char head[8];
    if (!readAt(fd, 0, head, 8) || std::memcmp(head, signature, 8) != 0) return false;
    uint64_t offset = 8;
    for (;;) {
        if (size < offset + 8) return true;
        unsigned char chunk[8];
        if (!readAt(fd, offset, chunk, 8)) return true;
        const uint64_t length = (uint64_t{chunk[0]} << 24) | (uint64_t{chunk[1]} << 16) | (uint64_t{chunk[2]} << 8) | chunk[3];
        // PNG limits a chunk length to 2^31 - 1, so a larger one is damage and counts as
        // incomplete.
        if (length >= (uint64_t{1} << 31)) return true;
        // Header (8), data and checksum (4). The first chunk, at 8 with 13 data bytes, ends at 33.
        const uint64_t chunkEnd = offset + 8 + length + 4;
        if (size < chunkEnd) return true;
        // Tested after the size check, so IEND counts only with its checksum present; bytes after
        // it are ignored.
        if (chunkType(chunk + 4, "IEND")) return false;
        offset = chunkEnd;
    }
}

}  // namespace zendry::pngcontainer
