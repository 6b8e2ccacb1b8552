/*
 * Names the older raster formats and checks whether a GIF or BMP file has been cut short. The
 * check opens the file, takes its length and hands both to a test for its kind: GIF is judged by
 * its last non-zero byte, BMP by comparing the length with what its header calls for. TIFF is not
 * examined and counts as complete. A false answer therefore means that no truncation was shown,
 * not that the file is whole.
 */
#include "core/imaging/LegacyRaster.hpp"

#include "core/files/PathName.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zendry::legacyraster {

namespace {

struct Facts {
    const char* raw;
    const char* title;
    const char* uti;
};

// The enum value picks the row, so the table must follow the order of the enum's values.
const Facts& facts(LegacyRaster r) {
    static const Facts table[] = {
        {"gif", "GIF", "com.compuserve.gif"},
        {"tiff", "TIFF", "public.tiff"},
        {"bmp", "BMP", "com.microsoft.bmp"},
    };
    return table[static_cast<int>(r)];
}

// An exact read: all of the bytes at the offset, or false.
bool readExactly(int fd, int64_t offset, void* into, size_t count) {
    return platform::readFullyAt(fd, static_cast<uint64_t>(offset), into, count) == count;
}

// Little-endian, built byte by byte so that neither the host's byte order nor the pointer's
// alignment matters. Widening before the shift keeps a high top byte out of the sign bit of an
// int.
uint32_t u32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool gifIncomplete(int fd, int64_t length) {
    if (length == 0) return true;
    // Walk back over trailing zero bytes, a block at a time; the walk stops at the first other byte
    // or where a read fails.
    int64_t position = length - 1;
    unsigned char block[65'536];
    for (;;) {
        // The block ends at `position` and starts at 0 when less than a full block is left. For
        // 100,000 bytes the first read covers 34,464 to 99,999 and, if all are zero, the second
        // covers 0 to 34,463.
        const int64_t start = position + 1 > int64_t(sizeof block) ? position + 1 - int64_t(sizeof block) : 0;
        const auto count = static_cast<size_t>(position + 1 - start);
        if (!readExactly(fd, start, block, count)) break;
        while (position >= start && block[position - start] == 0x00) --position;
        if (position < 0) return true;  // nothing but zero bytes
        // Stopped inside the block, so `position` is on the last non-zero byte; otherwise the
        // block was all zeros and the next one is read.
        if (position >= start) break;
    }
    unsigned char last = 0;
    // Read again because the loop can also end on a failed block read. Failing here too counts as
    // incomplete, unlike the BMP test, which gives false when it cannot read.
    if (!readExactly(fd, position, &last, 1)) return true;
    // 0x3B is the trailer byte that closes a GIF stream.
    return last != 0x3B;
}

bool bmpIncomplete(int fd, int64_t length) {
    unsigned char head[30];
    if (!readExactly(fd, 0, head, sizeof head)) return false;
    if (head[0] != 'B' || head[1] != 'M') return false;
    const uint32_t declaredSize = u32(head + 2);
    const uint32_t pixelOffset = u32(head + 10);
    const uint32_t headerSize = u32(head + 14);
    // The declared size is tested first, so it applies even to headers and compressions not judged
    // further.
    if (length < int64_t(declaredSize)) return true;
    // Shorter headers lay out their fields differently, so the offsets below would not fit them.
    if (headerSize < 40) return false;
    unsigned char info[40];
    if (!readExactly(fd, 14, info, sizeof info)) return false;
    const auto width = static_cast<int32_t>(u32(info + 4));
    const auto height = static_cast<int32_t>(u32(info + 8));
    const uint16_t bitsPerPixel = u16(info + 14);
    const uint32_t compression = u32(info + 16);
    // The needed size follows from the dimensions just for uncompressed pixels, which are types 0
    // and 3; other files are not judged.
    if ((compression != 0 && compression != 3) || width < 1 || height == 0 || bitsPerPixel == 0) return false;
    // Values from the file: compute wide enough that no header can overflow the sum.
    const uint64_t rowBytes = (uint64_t(width) * bitsPerPixel + 31) / 32 * 4;
    // A negative height means rows stored top down. Widening before negating gives the right count
    // even for the lowest int32_t, whose positive value does not fit that type.
    const uint64_t rows = height < 0 ? uint64_t(0) - uint64_t(int64_t(height)) : uint64_t(height);
    const unsigned __int128 required = (unsigned __int128)pixelOffset + (unsigned __int128)rowBytes * rows;
    return (unsigned __int128)length < required;
}

}  // namespace

const std::vector<std::string>& utis() {
    // Built once on first use, in the order of `allCases`; callers share the same list.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> v;
        for (LegacyRaster r : allCases) v.emplace_back(facts(r).uti);
        return v;
    }();
    return list;
}

std::string rawValue(LegacyRaster r) { return facts(r).raw; }
std::string title(LegacyRaster r) { return facts(r).title; }
std::string uti(LegacyRaster r) { return facts(r).uti; }

std::optional<LegacyRaster> fromFileExtension(const std::string& extension) {
    const std::string e = asciiLower(extension);
    if (e == "gif") return LegacyRaster::gif;
    if (e == "tif" || e == "tiff") return LegacyRaster::tiff;
    if (e == "bmp") return LegacyRaster::bmp;
    return std::nullopt;
}

std::optional<LegacyRaster> fromUTI(const std::string& u) {
    for (LegacyRaster r : allCases)
        if (u == facts(r).uti) return r;
    return std::nullopt;
}

std::optional<LegacyRaster> fromRawValue(const std::string& raw) {
    for (LegacyRaster r : allCases)
        if (raw == facts(r).raw) return r;
    return std::nullopt;
}

bool isIncomplete(const std::filesystem::path& file, LegacyRaster kind) noexcept {
    // Non-blocking, so that a pipe in place of a file cannot stall the check.
    const platform::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) return false;
    bool incomplete = false;
    // Seeking to the end gives the length, and fails on a pipe, which then counts as not
    // incomplete.
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end >= 0) {
        switch (kind) {
        case LegacyRaster::tiff: incomplete = false; break;
        case LegacyRaster::gif: incomplete = gifIncomplete(fd.get(), end); break;
        case LegacyRaster::bmp: incomplete = bmpIncomplete(fd.get(), end); break;
        }
    }
    return incomplete;
}

}  // namespace zendry::legacyraster
