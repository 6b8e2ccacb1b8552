/*
 * Checks encoded images and measures how far they moved from the image they were made from. A file
 * is opened, its type and pixel size are compared with what was asked, and its decode is kept
 * beside the open source. referenceRaster scales a decode to the comparison size; the colour and
 * alpha comparison and the preview PNG both work from that raster. checkOutput keeps the latest
 * decode in a slot owned by the caller, keyed by digest and type, so a second check of the same
 * bytes skips decoding; rememberDecoded fills the same slot from a decode made elsewhere.
 */
#include "worker/image/OutputValidation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "base/ZendryError.hpp"
#include "core/jobs/ComparisonRaster.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/Render.hpp"

namespace zendry {

namespace {
}

platform::ImageSource openImageSource(const std::filesystem::path& file) {
    std::optional<platform::ImageSource> source = platform::ImageSource::open(file);
    if (!source || source->typeIdentifier().empty() || source->imageCount() < 1)
        throw ZendryError(refusals::unreadableImage());
    if (source->imageCount() > 1) throw ZendryError(refusals::animatedImage());
    // Dereferencing the optional gives an lvalue, so without the move this return would ask for a
    // copy of the source.
    return std::move(*source);
}

namespace {

// Takes the source by value and hands it on inside the result, so the caller gets the open source
// and its pixels together. The type is compared before decoding, so a file of the wrong type costs
// no decode.
ValidatedOutput validateSource(platform::ImageSource source, const std::string& type, int64_t width, int64_t height,
                               platform::PNGFollower* follower = nullptr) {
    if (source.typeIdentifier() != type) throw ZendryError(ErrorCode::outputValidationFailed);
    std::optional<platform::Bitmap> image = follower ? follower->image(source) : source.createImage();
    if (!image || image->width != width || image->height != height)
        throw ZendryError(ErrorCode::outputValidationFailed);
    return ValidatedOutput{std::move(source), std::move(*image)};
}

}  // namespace

// The methods here fill raster_ once and do not refill it, so the returned reference stays good
// while this object lives. There is no lock: first use must not happen on two threads at once.
const std::vector<uint8_t>& CheckedCopy::raster() {
    if (!raster_) raster_ = referenceRaster(output_.image);
    return *raster_;
}

// Tries the kept result, then the one under way, then draws it here. The outer optional says that
// an attempt was made and the inner one whether it gave a PNG, so a failed preview is remembered
// and not retried. get() empties the future; if it rethrows an error from the drawing thread,
// preview_ stays unset and the next call draws on its own thread. Once a result is kept,
// maxPixelSize no longer matters.
const std::optional<std::vector<uint8_t>>& CheckedCopy::preview(int maxPixelSize) {
    if (!preview_ && previewAhead_.valid()) preview_ = previewAhead_.get();
    if (!preview_)
        preview_ = previewPNG(raster(), output_.image,
                              platform::uprightOrientation(output_.source.properties().orientation), maxPixelSize);
    return *preview_;
}

void CheckedCopy::drawPreviewAhead(int maxPixelSize) {
    if (preview_ || previewAhead_.valid()) return;
    const std::vector<uint8_t>& drawn = raster();
    const int orientation = platform::uprightOrientation(output_.source.properties().orientation);
    try {
        // The async policy is named because the default one may defer the work until get(), and
        // then nothing would be drawn ahead. The lambda holds this and a reference to raster_, so
        // the object must stay at its address until the drawing ends.
        previewAhead_ = std::async(std::launch::async, [this, &drawn, orientation, maxPixelSize] {
            return previewPNG(drawn, output_.image, orientation, maxPixelSize);
        });
    } catch (const std::system_error&) {
        // No thread to be had: preview() draws it when asked.
    }
}

std::optional<std::vector<uint8_t>> previewPNG(const std::vector<uint8_t>& raster, const platform::Bitmap& image,
                                               int orientation, int maxPixelSize) {
    // The size must come from the same rule as in referenceRaster, because the raster is a bare
    // byte vector that does not carry its own width and height.
    const auto [w, h] = comparisonraster::size(image.width, image.height);
    const std::optional<platform::Bitmap> preview = platform::thumbnailFromRaster(
        raster, static_cast<int>(w), static_cast<int>(h), image.width, image.height, orientation, maxPixelSize);
    if (!preview) return std::nullopt;
    // Stored, not deflated: nothing depends on a preview's bytes, and it is often the last thing a route waits for.
    return platform::encodePNG(*preview, platform::PNGEffort::stored);
}

std::shared_ptr<CheckedCopy> checkOutput(const std::filesystem::path& file, const std::string& type, int64_t width,
                                         int64_t height, std::shared_ptr<CheckedCopy>& last) {
    platform::ImageSource source = openImageSource(file);
    // The digest covers the bytes of the source already opened, the same source that is decoded
    // below on a miss.
    const platform::Sha256Digest digest = platform::Sha256::of(source.bytes());
    // A kept copy passed the type test when it was made, so matching digest and type stand in for
    // that test. The size is compared again, since this caller may expect another one; a mismatch
    // throws but leaves the kept copy in place.
    if (last && last->holds(digest, type)) {
        const platform::Bitmap& image = last->image();
        if (image.width != width || image.height != height) throw ZendryError(ErrorCode::outputValidationFailed);
        return last;
    }
    last.reset();  // the old decode goes before the new one is made
    // If validation throws here, the slot stays empty, so a failed file is not remembered.
    last = std::make_shared<CheckedCopy>(digest, type, validateSource(std::move(source), type, width, height));
    return last;
}

// Nothing here compares image with the file: the caller vouches that they belong together. The
// slot is emptied first, so image and raster must not live inside a copy that only the slot owns,
// and a file that cannot be opened leaves it empty.
void rememberDecoded(const std::filesystem::path& file, const platform::Bitmap& image,
                     const std::vector<uint8_t>* raster, std::shared_ptr<CheckedCopy>& last) {
    last.reset();
    platform::ImageSource source = openImageSource(file);
    const platform::Sha256Digest digest = platform::Sha256::of(source.bytes());
    std::string type(source.typeIdentifier());
    // The caller keeps its own bitmap, so the kept copy needs pixels of its own.
    platform::Bitmap copy = image.copyRows(0, image.height);
    ValidatedOutput output{std::move(source), std::move(copy)};
    last = raster ? std::make_shared<CheckedCopy>(digest, std::move(type), std::move(output), *raster)
                  : std::make_shared<CheckedCopy>(digest, std::move(type), std::move(output));
}

ValidatedOutput validateOutput(const std::filesystem::path& file, const std::string& type, int64_t width, int64_t height) {
    return validateSource(openImageSource(file), type, width, height);
}

ValidatedOutput validateOutput(const std::filesystem::path& file, const std::string& type, int64_t width, int64_t height,
                               platform::PNGFollower& follower) {
    return validateSource(openImageSource(file), type, width, height, &follower);
}

std::vector<uint8_t> referenceRaster(const platform::Bitmap& image) {
    const auto [w, h] = comparisonraster::size(image.width, image.height);
    std::optional<std::vector<uint8_t>> raster = platform::comparisonRaster(image, static_cast<int>(w), static_cast<int>(h));
    // Zero bytes mean transparent black, so against an opaque reference the alpha test fails at
    // the first pixel.
    if (!raster) return std::vector<uint8_t>(static_cast<size_t>(w * h * 4), 0);
    return std::move(*raster);
}

namespace {

// The colour difference of pixels [from, to) and the largest alpha difference among them: exact integer
// sums, whichever way they are taken.
struct ChunkMeasure {
    uint64_t sum = 0;
    int alpha = 0;
};
// The vector loop takes whole groups of four pixels and the plain loop the rest: of 10 pixels, 8
// go through the first and 2 through the second. Without SSE2 the plain loop takes them all, with
// the same result.
ChunkMeasure measureChunk(const uint8_t* a, const uint8_t* b, size_t pixels) {
    size_t i = 0;
    ChunkMeasure measure;
#if defined(__SSE2__) && defined(__x86_64__)
    // Four pixels at a time: the byte differences of the colour samples summed by SAD, the alpha ones kept
    // by their largest.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    __m128i alphas = zero;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i * 4));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i * 4));
        // Saturating subtraction stops at zero, so one of the two directions is zero and the OR
        // gives the absolute difference: for 10 and 13, 0 | 3 = 3.
        const __m128i difference = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
        // SAD against zero adds up each half's eight bytes into a 64-bit lane, so the byte sums
        // cannot overflow; the two lanes are joined after the loop.
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(difference, colour), zero));
        alphas = _mm_max_epu8(alphas, _mm_andnot_si128(colour, difference));
    }
    measure.sum = static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
                  static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    alignas(16) uint8_t alpha[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(alpha), alphas);
    // The colour bytes were masked to zero, so the largest of the sixteen is the largest alpha
    // difference.
    for (const uint8_t value : alpha) measure.alpha = std::max(measure.alpha, int(value));
#endif
    for (; i < pixels; ++i) {
        const uint8_t* x = a + i * 4;
        const uint8_t* y = b + i * 4;
        measure.alpha = std::max(measure.alpha, std::abs(int(x[3]) - int(y[3])));
        measure.sum += static_cast<uint64_t>(std::abs(int(x[0]) - int(y[0])) + std::abs(int(x[1]) - int(y[1])) +
                                             std::abs(int(x[2]) - int(y[2])));
    }
    return measure;
}

}  // namespace

ComparisonMeasure measureComparison(const std::vector<uint8_t>& encoded, const std::vector<uint8_t>& reference,
                                    int alphaLimit) {
    const size_t pixels = std::min(encoded.size(), reference.size()) / 4;
    ComparisonMeasure measure;
    // Integer sums are exact, so the mean is the one a pixel-by-pixel walk in doubles gives. A chunk whose
    // alpha moved too far is walked again pixel by pixel to stop at its first such pixel.
    constexpr size_t kChunk = 4096;
    uint64_t sum = 0;
    // Chunks share one running sum; 10,000 pixels are taken as 4096, 4096 and 1808.
    for (size_t start = 0; start < pixels; start += kChunk) {
        const size_t count = std::min(kChunk, pixels - start);
        const uint8_t* a = encoded.data() + start * 4;
        const uint8_t* b = reference.data() + start * 4;
        const ChunkMeasure chunk = measureChunk(a, b, count);
        if (chunk.alpha <= alphaLimit) {
            sum += chunk.sum;
            continue;
        }
        // Adds the pixels before the offending one, so the partial sum ends where a pixel-by-pixel
        // walk would have stopped. The break is sure to come, since this chunk holds a pixel over
        // the limit.
        for (size_t i = 0; i < count * 4; i += 4) {
            if (std::abs(int(a[i + 3]) - int(b[i + 3])) > alphaLimit) break;
            sum += measureChunk(a + i, b + i, 1).sum;
        }
        measure.transparencyChanged = true;
        break;
    }
    const double referencePixels = static_cast<double>(reference.size() / 4);
    // Three colour samples per pixel: a sum of 36,000 over 1,000 pixels gives 12.0. An empty
    // reference gives 0 instead of a division by zero.
    measure.meanDifference = referencePixels > 0 ? static_cast<double>(sum) / (3 * referencePixels) : 0;
    return measure;
}

std::optional<std::string> compareRasters(const std::vector<uint8_t>& encoded, const std::vector<uint8_t>& reference,
                                          bool isPNG) {
    const ComparisonMeasure measure = measureComparison(encoded, reference, isPNG ? 12 : 1);
    // Alpha has to be judged first, because the mean covers only part of the raster once the walk
    // has stopped early.
    if (measure.transparencyChanged) return errorcode::message(ErrorCode::transparencyChanged);
    if (measure.meanDifference < 12.0) return std::nullopt;
    return errorcode::message(ErrorCode::differedTooMuch);
}

std::optional<std::string> compareOutput(const platform::Bitmap& encoded, const std::vector<uint8_t>& reference, bool isPNG) {
    return compareRasters(referenceRaster(encoded), reference, isPNG);
}

void writePreview(const platform::ImageSource& source, const std::filesystem::path& destination, int maxPixelSize) {
    std::optional<platform::Bitmap> thumbnail = source.createThumbnail(maxPixelSize);
    if (!thumbnail) return;
    (void)platform::writePNG(*thumbnail, destination, platform::PNGEffort::stored);
}

bool rendersAsSRGB(const platform::ColourSpace* space) {
    if (!space || space->sampleModel() != platform::ColourModel::rgb) return false;
    // 125 colours: every mix of five levels, red slowest, blue fastest, each with a fourth byte 255.
    static constexpr uint8_t levels[5] = {0, 64, 128, 191, 255};
    std::vector<uint8_t> test;
    test.reserve(500);
    for (uint8_t r : levels)
        for (uint8_t g : levels)
            for (uint8_t b : levels) test.insert(test.end(), {r, g, b, 255});
    // The test pixels are direct colour samples, so the copy is made a plain rgb space even if the
    // given one reached rgb through a base.
    platform::ColourSpace tested = *space;
    tested.model = platform::ColourModel::rgb;
    tested.base.reset();
    platform::Bitmap image = platform::Bitmap::make(125, 1, 4, 8, platform::AlphaKind::skipped, tested);
    // The image is a single row of 125 pixels of 4 bytes, so the 500 bytes can be copied at once
    // without regard to row padding.
    std::memcpy(image.pixels.data(), test.data(), test.size());
    const platform::ColourSpace srgb = platform::ColourSpace::sRGB();
    std::optional<platform::PixelMemory> drawn =
        platform::convertPixels(image, platform::PixelFormat{4, platform::AlphaKind::skipped, 8}, &srgb);
    if (!drawn) return false;
    // A difference of 3 passes and 4 fails; one sample out of range settles the answer.
    for (size_t i = 0; i < test.size(); ++i)
        if (std::abs(int(drawn->data()[i]) - int(test[i])) >= 4) return false;
    return true;
}

}  // namespace zendry
