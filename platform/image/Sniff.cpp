/*
 * Identifies image bytes by testing them against each format table entry in turn.
 */
#include "platform/image/Sniff.hpp"

#include <cstring>

#include "platform/image/ImageFormatTable.hpp"

namespace zendry::platform {

std::optional<std::string_view> sniffTypeIdentifier(std::span<const uint8_t> bytes) {
    // The first match wins, so table order decides when several entries match.
    for (const FormatEntry& e : kFormatTable)
        if (e.matches(bytes)) return e.typeIdentifier;
    return std::nullopt;
}

}  // namespace zendry::platform
