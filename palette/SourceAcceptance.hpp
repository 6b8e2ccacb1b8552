#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zendry::palette {

// What the acceptance check learns of a source file before it is decoded.
struct SourceFacts {
    int imageCount = 0;
    std::optional<int> depth;                // bits per channel
    bool hasProfile = false;                 // an embedded colour profile
    std::optional<std::string> profileName;  // its description, when readable
};

// Opens a source for reading: regular files only (a FIFO or device is refused without waiting); null on failure.
FILE* openSource(const std::string& path);

// Reads the facts from a PNG, JPEG or GIF file's headers; nothing for other files or unreadable ones.
std::optional<SourceFacts> readSourceFacts(FILE* file);

// The description of an ICC profile (its 'desc' tag, version 2 or 4 form), when it can be read.
std::optional<std::string> iccProfileDescription(std::span<const uint8_t> profile);

// A profile name passes when it does not say linear and says sRGB or gray (any letter case).
bool acceptedProfileName(std::string_view name);

// An image the tool takes: one image of 1 to 8 bits per channel, with an sRGB or gray profile or none.
bool acceptedSource(const SourceFacts& facts);

}  // namespace zendry::palette
