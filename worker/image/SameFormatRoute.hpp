#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/imaging/ImageFormat.hpp"
#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageSource.hpp"
#include "worker/encoders/EncoderContext.hpp"

namespace zendry {

// The same-format image route: a smaller copy of an image in its own format. The entry point is
// Compressor::compressImage(); these are its parts that other routes share.
namespace sameformatroute {

// The format of the working copy from the type its reader gives (empty when none) and, for a HEIF
// file, from its container. Throws the unsupported-format refusal, or the damaged refusal for a HEIC
// container or a PNG that is cut short.
ImageFormat sourceFormat(const platform::ImageSource& source, const std::filesystem::path& workingCopy,
                         const std::string& type);

// Encodes a WebP working copy: from the PNG the source preparation made, else from dwebp's decode
// ("decoded.pam", raw samples). True when the output holds the copy.
bool decodeWebPSource(const EncoderContext& context, const platform::Bitmap& image,
                      const std::optional<std::filesystem::path>& png, const std::filesystem::path& output,
                      ReferencePixels* reference = nullptr);

// The PNG of a decoded image's preview, drawn from its comparison raster (referenceRaster): upright,
// sRGB, at most previewPixels on its longer side; none when it cannot be made.
std::optional<std::vector<uint8_t>> preview(const std::vector<uint8_t>& raster, const platform::Bitmap& image,
                                            int orientation);
// Writes a preview as a new file; one that cannot be made is simply missing.
void writePreview(const std::optional<std::vector<uint8_t>>& preview, const std::filesystem::path& destination);

// The longest side of the previews.
inline constexpr int previewPixels = 400;

}  // namespace sameformatroute
}  // namespace zendry
