#include "core/video/X264Pin.hpp"

#include "core/imaging/CodeDigest.hpp"

#include <algorithm>
#include <vector>

namespace zendry::x264pin {
namespace {

constexpr uint32_t kUUID = 0x1B;

uint32_t le32(const std::vector<uint8_t>& b, uint64_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

std::optional<std::string> codeDigest(std::span<const uint8_t> bytes) {
    if (codedigest::isELF(bytes)) return elfCodeDigest(bytes);
    if (bytes.size() < 32 || !codedigest::isMachO64(bytes)) return std::nullopt;

    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    const uint64_t size = copy.size();
    const uint32_t commands = le32(copy, 16);
    uint64_t o = 32;
    for (uint32_t i = 0; i < commands; ++i) {
        if (o + 8 > size) return std::nullopt;
        const uint32_t cmd = le32(copy, o);
        const uint32_t cmdSize = le32(copy, o + 4);
        if (cmdSize < 8 || o + cmdSize > size) return std::nullopt;
        if (cmd == kUUID && cmdSize >= 24)
            std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(o + 8), 16, uint8_t{0});
        o += cmdSize;
    }
    return machOCodeDigest(copy);
}

std::optional<platform::VerifiedExecutable> verified(const std::filesystem::path& file) {
    auto executable = platform::VerifiedExecutable::load(file);
    if (!executable) return std::nullopt;
    const auto digest = codeDigest(executable->bytes());
    if (!digest || *digest != codeSHA256) return std::nullopt;
    return executable;
}

bool isPinned(const std::filesystem::path& file) { return verified(file).has_value(); }

}  // namespace zendry::x264pin
