#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/imaging/ImageFormat.hpp"
#include "platform/image/Bitmap.hpp"
#include "worker/image/PreparedSource.hpp"

namespace zendry {

struct Compressor;

// The PNGs a conversion encodes from, made by each format's own reference decoder.
namespace stageddecode {

// Decodes a HEIC working copy with heif-dec (found beside the worker or at ZENDRY_HEIF_DEC only), refuses
// it as damaged when the decoder fails or its log reports damage, checks the decoded size against the
// source turned upright, and prepares the pixels (converted to sRGB when profileName is set). For a JPEG
// target also writes jpeg-source.ppm and the sRGB profile as jpeg-source.icc. Always the decoded case.
PreparedSource stageHEIC(const Compressor& compressor, const platform::Bitmap& image, int orientation,
                         const std::optional<std::string>& profileName, bool jpegTarget);

// A PNG of the work image's pixels for a source the preparation left as it was: the working copy itself
// for PNG, else the decode of dwebp, avifdec (normalised) or djpeg as convert-source.png.
std::filesystem::path stageDecodedSource(const Compressor& compressor, ImageFormat format,
                                         const platform::Bitmap& workImage);

}  // namespace stageddecode
}  // namespace zendry
