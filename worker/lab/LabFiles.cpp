/*
 * Reads files and judge reports for the lab's ladder and judge modes. Every read goes through one
 * opener that accepts plain files only, and the contents then flow in blocks to a sink that builds
 * a string or feeds a digest. The report parsers trim the text and pass it to one strict number
 * reader, so that anything but a single finite number gives no value. File errors throw, while
 * unreadable numbers come back empty.
 */
#include "worker/lab/LabFiles.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/crypto/Sha256.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"
#include "worker/driver/PlatformError.hpp"

namespace zendry::labfiles {
namespace {

using Descriptor = platform::FileDescriptor;

// O_NONBLOCK lets the open of a FIFO return at once, and the type is then checked on the open
// descriptor, so the file checked is the file read. The copy adds O_NOFOLLOW through `extraFlags`;
// the other readers follow links.
Descriptor openForReading(const std::filesystem::path& file, int extraFlags, const char* verb) {
    Descriptor in(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags));
    if (in.get() < 0) throw PlatformError::file(errno, verb, file.filename().string());
    struct stat facts {};
    if (::fstat(in.get(), &facts) != 0) throw PlatformError::file(errno, verb, file.filename().string());
    // Only a plain file is read: a FIFO or a device would block or never end.
    if (!S_ISREG(facts.st_mode)) throw PlatformError::file(S_ISDIR(facts.st_mode) ? EISDIR : EINVAL, verb,
                                                           file.filename().string());
    return in;
}

template <typename Sink>
void readAll(int fd, const std::filesystem::path& file, const char* verb, Sink sink) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal that interrupts the read before any data arrives is no failure, so the read
            // is tried again.
            if (errno == EINTR) continue;
            throw PlatformError::file(errno, verb, file.filename().string());
        }
        if (n == 0) return;
        sink(buffer.data(), size_t(n));
    }
}

std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const size_t first = text.find_first_not_of(blanks);
    // Text made only of blanks gives an empty view, which finiteNumber turns into no value.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

void copyPrivately(const std::filesystem::path& from, const std::filesystem::path& to) {
    const Descriptor in = openForReading(from, O_NOFOLLOW, "copied");
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) throw PlatformError::file(errno, "copied", from.filename().string());
    if (!platform::copyAll(in.get(), out.get())) throw PlatformError::file(errno, "copied", from.filename().string());
}

std::string readText(const std::filesystem::path& file) {
    const Descriptor in = openForReading(file, 0, "read");
    std::string text;
    readAll(in.get(), file, "read", [&](const char* data, size_t size) { text.append(data, size); });
    return text;
}

bool isUTF8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The shift keeps the lead byte's payload bits. For C3 A9 the length is 2, the mask 0x1F
        // leaves 3, and the next byte gives (3 << 6) | 0x29 = 0xE9.
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by sequence length: C0 80 decodes to 0, below the 0x80 that two
        // bytes must reach, and is refused.
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string fileSHA256Hex(const std::filesystem::path& file) {
    const Descriptor in = openForReading(file, 0, "read");
    platform::Sha256 digest;
    readAll(in.get(), file, "read", [&](const char* data, size_t size) {
        digest.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), size));
    });
    return platform::Sha256::hex(digest.finish());
}

std::optional<double> finiteNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "1.5x" fails on the end check. It
    // also accepts "inf" and "nan", which the last test refuses.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> butteraugliNumber(std::string_view report) {
    size_t start = 0;
    while (start < report.size()) {
        // The last line may lack a newline: find then gives npos, and the minimum turns it into
        // the end of the report.
        const size_t end = std::min(report.find('\n', start), report.size());
        const std::string_view line = report.substr(start, end - start);
        if (!line.empty()) return finiteNumber(trimmed(line, " \t"));
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<double> ssimulacra2Number(std::string_view report) {
    return finiteNumber(trimmed(report, " \t\n\r\v\f"));
}

}  // namespace zendry::labfiles
