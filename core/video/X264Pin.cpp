/*
 * Decides whether a file is the pinned x264 by comparing a digest of its code. The verified
 * function loads the file once, and both the digest and the returned executable come from that
 * loaded object, so what is checked is also what the caller receives.
 */
#include "core/video/X264Pin.hpp"

#include "core/imaging/CodeDigest.hpp"

#include <algorithm>
#include <vector>

namespace zendry::x264pin {
namespace {

constexpr uint32_t kUUID = 0x1B;

}  // namespace

std::optional<std::string> codeDigest(std::span<const uint8_t> bytes) {
    if (codedigest::isELF(bytes)) return elfCodeDigest(bytes);
    if (bytes.size() < 32 || !codedigest::isMachO64(bytes)) return std::nullopt;

    // The input is read-only, so the identifier is cleared in a copy.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // The build's UUID goes first, so that a rebuild of the same code keeps its digest.
    const bool wellFormed = codedigest::forEachMachOCommand(copy, [&](uint32_t cmd, uint64_t o, uint32_t cmdSize) {
        // The command's type and size take 8 bytes and the UUID the next 16, hence at least 24.
        if (cmd == kUUID && cmdSize >= 24) std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(o + 8), 16, uint8_t{0});
    });
    if (!wellFormed) return std::nullopt;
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
