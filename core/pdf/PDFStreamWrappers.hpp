#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// The ASCII filters that may wrap an image's real encoding, and their removal from stream data.
namespace pdfstreamwrappers {

// The filter names understood, full and abbreviated, with their leading "/".
inline constexpr std::array<std::string_view, 4> supported{"/ASCII85Decode", "/A85", "/ASCIIHexDecode", "/AHx"};

bool isSupported(std::string_view name);

// Undoes the filters in the order they apply to the stored data (the first name first). Nothing when
// a name is not supported or the data is not valid for its filter; an empty list gives the bytes back.
std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> bytes, const std::vector<std::string>& filters);

}  // namespace pdfstreamwrappers
}  // namespace zendry
