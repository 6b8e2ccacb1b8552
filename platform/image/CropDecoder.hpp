#pragma once

#include <optional>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageSource.hpp"

namespace zendry::platform {

// A rectangle of whole stored pixels (no orientation applied).
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The part of image 0 inside `rect`, clipped to the image, decoded as the source's own bitmap
// (stored orientation, own colour space). JPEG decodes only the rows and iMCU columns it needs and
// PNG keeps only the band of rows; other formats decode the whole image and cut it. None when the
// rectangle misses the image, the image is larger than the layer decodes, or the data does not decode.
std::optional<Bitmap> decodeCrop(const ImageSource& source, PixelRect rect);

}  // namespace zendry::platform
