#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/crypto/Sha256.hpp"
#include "platform/image/Bitmap.hpp"
#include "worker/encoders/EncoderContext.hpp"

namespace zendry {

// The JPEG copy of an image: a one-pass cjpegli encode of the decoded pixels and a lossless jpegtran
// rewrite of the working copy, proved pixel- and profile-identical; the rewrite wins unless the one-pass
// file is clearly smaller.
namespace jpegencoder {

// The better candidate moved to `output`: true, or false when there is none. `decoded` says the source
// preparation already wrote jpeg-source.ppm (and then no rewrite is tried).
bool encode(const EncoderContext& context, const platform::Bitmap& image, bool notRGB, bool decoded,
            int64_t originalSize, const std::filesystem::path& output);

// jpegli-onepass.jpg, or none when a run was stopped at the deadline (searchStopped is then set).
std::optional<std::filesystem::path> encodeOnePass(const EncoderContext& context, const platform::Bitmap& image,
                                                   bool notRGB, bool decoded);

// True when `output` holds a rewrite of `source` proved identical; never throws. `rewritten`, when given, is
// called once jpegtran has written `output`, before the proof's decodes.
bool rewriteLossless(const EncoderContext& context, const std::filesystem::path& source,
                     const std::filesystem::path& output, const std::function<void()>& rewritten = {});

// The digest of a JPEG's decoded pixels and its ICC profile; none when it does not decode. Never throws.
std::optional<platform::Sha256Digest> decodeForComparison(const EncoderContext& context,
                                                          const std::filesystem::path& jpeg);

// Whether the one-pass candidate of this size beats a rewrite of that size.
bool onePassWins(int64_t onePassBytes, int64_t rewriteBytes);

// Writes the grey samples of a decoded RGB PPM as a PGM: the first (red) byte of every pixel.
void writeGreyPGM(const std::filesystem::path& ppm, const std::filesystem::path& pgm, int width, int height);

// The ICC profile a JPEG carries in its APP2 markers, in sequence order; empty when it has none, none
// when the file cannot be read or is no JPEG.
std::optional<std::vector<uint8_t>> iccProfile(const std::filesystem::path& jpeg);

}  // namespace jpegencoder
}  // namespace zendry
