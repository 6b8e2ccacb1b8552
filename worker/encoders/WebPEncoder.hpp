#pragma once

#include <filesystem>

#include "platform/image/Bitmap.hpp"
#include "worker/encoders/EncoderContext.hpp"

namespace zendry {

// The WebP copy: always a lossy cwebp copy; for a lossless working copy also a lossless one, and the
// smaller of the two that pass.
namespace webpencoder {

// True when `output` holds the chosen copy, false when no copy passed (the output is then empty).
// `reference`, when given, is the image's comparison raster shared with the caller.
bool encode(const EncoderContext& context, const std::filesystem::path& png, const platform::Bitmap& image,
            const std::filesystem::path& output, ReferencePixels* reference = nullptr);

// Whether a file is a lossless source: a PNG, or a WebP whose first image chunk is VP8L. An animated
// file (its frames nested in animation chunks) counts as lossy. Never throws.
bool isLossless(const std::filesystem::path& file);

}  // namespace webpencoder
}  // namespace zendry
