#pragma once
// The few HEIF boxes libheif 1.15 does not expose: the primary item's irot/imir, tone-map items, and the
// sizes the decoder would be handed (HEVC pictures, grid and overlay canvases) against the declared extents.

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
    // Some item would be decoded into more than its 'ispe' says, or more than the decoding ceiling: an HEVC
    // item whose configuration or whose own data holds a sequence parameter set larger than that (beyond the
    // coding-block padding), data that repeats the file's bytes, or a grid or overlay canvas larger than
    // that. The decoder allocates for what it is handed, whatever the header says, and no limit of
    // libheif's reaches the HEVC decoder's own pictures.
    bool codedBeyondExtent = false;
};

// The picture size in an HEVC sequence parameter set (a NAL unit with its two-byte header), when readable.
std::optional<std::pair<uint32_t, uint32_t>> hevcCodedSize(std::span<const uint8_t> sps);

// Reads only inside the bytes; anything malformed simply leaves the facts empty.
BoxFacts readBoxFacts(std::span<const uint8_t> bytes);

}  // namespace zendry::platform::heif
