#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/Render.hpp"
#include "worker/encoders/EncoderContext.hpp"
#include "worker/image/OutputValidation.hpp"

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

// avifenc's input for the working copy as it is: avifdec's decode of width × height, normalised into
// "avif-decoded.png". Throws the damaged sentence when avifdec fails, and the validation's refusals.
std::filesystem::path decodeWorkingCopy(const EncoderContext& context, int64_t width, int64_t height);
// Removes what decodeWorkingCopy makes, for a decode that is not used.
void removeWorkingCopyDecode(const EncoderContext& context);

// The AVIF step of the same-format route. Encodes the PNG the source preparation made when `decoded`
// names one; else the working copy's decodeWorkingCopy, taken from `ahead` when that run was started
// earlier. True when `output` holds a file to validate and judge: the accepted candidate, or, when the
// working copy itself was decoded, a copy of the original.
bool encode(const EncoderContext& context, const platform::Bitmap& image,
            const std::optional<std::filesystem::path>& decoded, const std::filesystem::path& output,
            ReferencePixels* reference = nullptr, std::future<std::filesystem::path>* ahead = nullptr);

// Normalises an image (below) as its rows come, one batch after another, into the destination PNG:
// the same pixels and the same file as normalising the whole image. Complete once every row is in
// and the file is finished; a normaliser that is not complete leaves no file.
class RowNormalizer {
public:
    explicit RowNormalizer(std::filesystem::path destination);
    ~RowNormalizer();
    RowNormalizer(const RowNormalizer&) = delete;
    RowNormalizer& operator=(const RowNormalizer&) = delete;
    // Rows [0, rows) of `image` are in (each call's image has the same size and layout).
    void add(const platform::Bitmap& image, int rows);
    bool complete() const { return complete_; }

private:
    friend ValidatedOutput decodeSource(const std::function<int()>&, const std::filesystem::path&, int64_t, int64_t,
                                        RowNormalizer*);
    friend void normalizeDecode(const ValidatedOutput&, RowNormalizer&, const std::filesystem::path&);
    std::filesystem::path destination_;
    std::unique_ptr<platform::PNGRowWriter> writer_;
    std::optional<platform::RowConversion> conversion_;
    std::vector<uint8_t> row_;
    int done_ = 0;
    bool complete_ = false;
    bool failed_ = false;
    bool counts_ = false;  // it followed the very decode that the validation gave
};

// Runs `avifdec`, which decodes the source to `faithful`, and checks that PNG as the source's decode of
// width × height, read while avifdec writes it. `ahead`, when given, normalises the rows as they are
// decoded. Throws the damaged sentence when avifdec fails, and the output validation's refusals.
ValidatedOutput decodeSource(const std::function<int()>& avifdec, const std::filesystem::path& faithful, int64_t width,
                             int64_t height, RowNormalizer* ahead = nullptr);

// The normalised PNG of a validated decode at `destination`: the one `ahead` made while the decode was
// read, when it followed that very decode to the end; else normalised now.
void normalizeDecode(const ValidatedOutput& decoded, RowNormalizer& ahead, const std::filesystem::path& destination);

// Any image as an 8-bit RGBA sRGB PNG; throws "AVIF color normalization failed.".
void normalize(const platform::Bitmap& image, const std::filesystem::path& destination);

// The avifenc preset for a source with or without transparency, coded in colour or in grey.
const std::vector<std::string>& preset(bool transparent, bool monochrome);

}  // namespace avifencoder
}  // namespace zendry
