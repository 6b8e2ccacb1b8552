#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/image/Bitmap.hpp"
#include "worker/driver/OutputValidation.hpp"
#include "worker/routes/EncoderContext.hpp"

namespace zendry {

// The outcome of one avifenc run.
namespace avifcandidate {
// Passed every check and is strictly smaller than the original file.
struct Accepted {
    std::filesystem::path file;
    bool operator==(const Accepted&) const = default;
};
// The decoded candidate's transparency differs from the source's.
struct Refused {
    std::string sentence;
    bool operator==(const Refused&) const = default;
};
// Failed the visual comparison, or is not smaller than the original.
struct NoSmaller {
    bool operator==(const NoSmaller&) const = default;
};
}  // namespace avifcandidate

using AVIFCandidate = std::variant<avifcandidate::Accepted, avifcandidate::Refused, avifcandidate::NoSmaller>;

namespace avifencoder {

// Encodes a PNG once with the preset that the source's transparency and the monochrome flag choose,
// and judges the candidate against the source image.
AVIFCandidate encodeCandidate(const EncoderContext& context, const std::filesystem::path& png,
                              const platform::Bitmap& image, bool monochrome, ReferencePixels* reference = nullptr);

// The AVIF step of the same-format route. Decodes the working copy itself unless `decoded` names the
// PNG the source preparation made. True when `output` holds a file to validate and judge: the
// accepted candidate, or, when this call decoded the source itself, a copy of the original.
bool encode(const EncoderContext& context, const platform::Bitmap& image,
            const std::optional<std::filesystem::path>& decoded, const std::filesystem::path& output,
            ReferencePixels* reference = nullptr);

// Runs `avifdec`, which decodes the source to `faithful`, and checks that PNG as the source's decode of
// width × height, read while avifdec writes it. Throws the damaged sentence when avifdec fails, and
// the output validation's refusals.
ValidatedOutput decodeSource(const std::function<int()>& avifdec, const std::filesystem::path& faithful, int64_t width,
                             int64_t height);

// Any image as an 8-bit RGBA sRGB PNG; throws "AVIF color normalization failed.".
void normalize(const platform::Bitmap& image, const std::filesystem::path& destination);

// The avifenc preset for a source with or without transparency, coded in colour or in grey.
const std::vector<std::string>& preset(bool transparent, bool monochrome);

}  // namespace avifencoder
}  // namespace zendry
