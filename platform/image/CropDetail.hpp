#pragma once
// The per-format crop readers behind decodeCrop; never used outside the image layer.

#include <optional>

#include "platform/image/Bitmap.hpp"
#include "platform/image/CropDecoder.hpp"
#include "platform/image/ImageFormatTable.hpp"

namespace zendry::platform::detail {

// `rect` lies inside the image and the image is of a decodable size; the callers checked both.
std::optional<Bitmap> cropJpeg(Bytes bytes, PixelRect rect);
std::optional<Bitmap> cropPng(Bytes bytes, PixelRect rect);
// The rectangle copied out of a whole bitmap (which must hold it).
Bitmap cutOut(const Bitmap& whole, PixelRect rect);

}  // namespace zendry::platform::detail
