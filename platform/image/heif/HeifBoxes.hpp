#pragma once
// The few HEIF boxes libheif 1.15 does not expose: the primary item's irot/imir, tone-map items, and the
// coded sizes of HEVC items against their declared extents.

#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "platform/image/Orientation.hpp"

namespace zendry::platform::heif {

struct BoxFacts {
    std::vector<HeifTransform> primaryTransforms;  // in association order
    bool hasToneMapItem = false;                    // an ISO 21496-1 gain map ('tmap' item)
    // Some HEVC item codes a picture larger than its 'ispe' says (beyond the coding-block padding), or
    // larger than the decoding ceiling: the decoder would allocate for the coded size, whatever the header.
    bool codedBeyondExtent = false;
};

// The picture size in an HEVC sequence parameter set (a NAL unit with its two-byte header), when readable.
std::optional<std::pair<uint32_t, uint32_t>> hevcCodedSize(std::span<const uint8_t> sps);

// Reads only inside the bytes; anything malformed simply leaves the facts empty.
BoxFacts readBoxFacts(std::span<const uint8_t> bytes);

}  // namespace zendry::platform::heif
