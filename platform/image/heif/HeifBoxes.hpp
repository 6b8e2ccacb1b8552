#pragma once
// The few HEIF boxes libheif 1.15 does not expose: the primary item's irot/imir, and tone-map items.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/image/Orientation.hpp"

namespace zendry::platform::heif {

struct BoxFacts {
    std::vector<HeifTransform> primaryTransforms;  // in association order
    bool hasToneMapItem = false;                    // an ISO 21496-1 gain map ('tmap' item)
};

// Reads only inside the bytes; anything malformed simply leaves the facts empty.
BoxFacts readBoxFacts(std::span<const uint8_t> bytes);

}  // namespace zendry::platform::heif
