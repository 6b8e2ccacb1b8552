#pragma once

#include <optional>
#include <utility>
#include <string>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageProperties.hpp"

namespace zendry::platform {

// One format's reader over bytes that outlive it. The header is read before pixels: counting and
// properties never decode, and decode() refuses (returns none) before allocating when the declared
// size is not decodableSize(). No method throws for what a file can cause.
class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    // Frames, pages or top-level images; 0 when the header cannot be read.
    virtual int imageCount() = 0;
    virtual ImageProperties properties() = 0;  // of image 0
    virtual std::optional<Bitmap> decode() = 0;  // image 0
    // Image 0 made smaller while it decodes where the format can (JPEG's DCT scaling): the smallest such
    // size whose longer side is still at least `side`. Other formats decode in full.
    virtual std::optional<Bitmap> decodeReduced(int side) {
        (void)side;
        return decode();
    }
    // The size decodeReduced(side) gives, from the header alone; none when the header cannot be read.
    virtual std::optional<std::pair<int64_t, int64_t>> reducedSize(int side) {
        (void)side;
        const ImageProperties p = properties();
        if (!p.pixelWidth || !p.pixelHeight) return std::nullopt;
        return std::pair{*p.pixelWidth, *p.pixelHeight};
    }
    // An HDR gain map rides along (HEIC auxiliary image or ISO tone map item, JPEG MPF with hdrgm).
    virtual bool hasGainMap() { return false; }
    virtual std::string libraryVersion() const = 0;
};

}  // namespace zendry::platform
