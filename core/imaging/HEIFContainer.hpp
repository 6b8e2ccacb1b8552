#pragma once

#include "core/imaging/ImageFormat.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// What the box structure of a HEIF file says: its brands, the type of its primary item, the property
// types of its item properties, and whether the metadata or any item's data runs past the end of the
// file. Reading hostile bytes never throws: a read outside the data is an absent value and a malformed
// box ends its walk with what was read so far.
struct HEIFContainer {
    std::string majorBrand;
    std::vector<std::string> compatibleBrands;
    std::optional<std::string> primaryItemType;
    std::set<std::string> propertyTypes;
    std::vector<uint32_t> itemsPastEnd;
    bool metaPastEnd = false;

    // Absent when the bytes hold no readable file-type box or no usable metadata box.
    static std::optional<HEIFContainer> read(std::span<const uint8_t> data);

    bool isIncomplete() const { return metaPastEnd || !itemsPastEnd.empty(); }
    // Of the coding-configuration property types, exactly the HEVC one is present.
    bool codesOnlyHEVC() const;

    bool operator==(const HEIFContainer&) const = default;
};

// Judges the log that the external HEIF decoder wrote.
namespace heifdecoderlog {
bool reportsDamage(std::string_view log);
}

namespace imageformat {
// The format of a file from the type identifier the image reader reports and, for the generic HEIF
// identifier, its parsed container: HEIC only when the container codes with HEVC alone.
std::optional<ImageFormat> fromUTI(const std::string& uti, const std::optional<HEIFContainer>& heif);
}  // namespace imageformat

}  // namespace zendry
