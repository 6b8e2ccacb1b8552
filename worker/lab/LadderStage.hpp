#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/imaging/SSIM.hpp"
#include "platform/image/Bitmap.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/image/PreparedSource.hpp"

namespace zendry {

// The codecs the quality lab ladders: the source's own format.
enum class LadderCodec { jpeg, webp, avif };

std::string_view text(LadderCodec codec);
// Exactly "jpeg", "webp" or "avif" (so "png" and "heic" have none).
std::optional<LadderCodec> ladderCodec(std::string_view raw);

// The staged reference of a lab run.
struct LadderStage {
    LadderCodec codec = LadderCodec::jpeg;
    // JPEG: djpeg's binary RGB PPM; WebP and AVIF: an 8-bit PNG.
    std::filesystem::path pixels;
    // JPEG only: the grey plane as a PGM, for a grey source.
    std::optional<std::filesystem::path> gray;
    // JPEG only: the source's ICC profile, when it has one.
    std::optional<std::filesystem::path> profile;
    int64_t width = 0;
    int64_t height = 0;
    std::vector<ssim::Window> crops;
    // JPEG only: the reference picture the full-frame judge converts; owned by the caller.
    const platform::Bitmap* referenceImage = nullptr;
};

// Decodes the private source copy with the codec's own decoder, or takes the PNG the source preparation
// made, and writes the staging files. Throws the decoders' refusals and the image layer's sentences.
LadderStage stageLadder(const Compressor& compressor, LadderCodec codec, const platform::Bitmap& reference,
                        const std::optional<PreparedSource>& prepared, bool gray);

}  // namespace zendry
