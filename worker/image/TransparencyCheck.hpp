#pragma once

#include <optional>

#include "platform/image/Bitmap.hpp"
#include "worker/image/MappedPixels.hpp"
#include "worker/image/OutputValidation.hpp"

namespace zendry {

// The alpha of every pixel at full size, one byte each, rows top to bottom; none for an image
// without alpha (none or padding). Throws "Transparency validation could not allocate its image
// buffer." when the plane cannot be had.
std::optional<MappedPixels> alphaPlane(const platform::Bitmap& image);

// Whether any pixel of the image is less than fully opaque.
bool hasTransparency(const platform::Bitmap& image);

// Whether a source and its decoded output (of one size) carry the same transparency: no plane on
// either side, identical planes, or a single plane that is opaque everywhere.
bool checkTransparency(const platform::Bitmap& source, const platform::Bitmap& output);

// checkTransparency of a source and a checked copy of it, made while the copy's comparison raster is drawn:
// nearly every copy needs both, and each takes milliseconds on a large image. The raster is drawn either way.
bool checkTransparencyDrawingRaster(const platform::Bitmap& source, CheckedCopy& copy);

}  // namespace zendry
