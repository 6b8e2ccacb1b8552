#pragma once

#include <optional>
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
    // An HDR gain map rides along (HEIC auxiliary image or ISO tone map item, JPEG MPF with hdrgm).
    virtual bool hasGainMap() { return false; }
    virtual std::string libraryVersion() const = 0;
};

}  // namespace zendry::platform
