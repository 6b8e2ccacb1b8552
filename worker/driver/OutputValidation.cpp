/*
 * Reopens encoded images, proves what they are and measures how far their pixels moved from a
 * reference. A file passes through openImageSource and validateSource to a decoded bitmap, which
 * referenceRaster draws for the byte-by-byte comparison. The caller's `last` slot holds one
 * decoded copy that checkOutput and rememberDecoded replace, so a repeated check of the same bytes
 * needs no second decode. That copy draws its raster and preview on first use and keeps them. A
 * file that fails its check throws, while a failed comparison comes back as a sentence.
 */
#include "worker/driver/OutputValidation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/jobs/ComparisonRaster.hpp"
#include "core/jobs/Refusals.hpp"
#include "core/jobs/ZendryError.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/Render.hpp"

namespace zendry {

namespace {
const char* const kValidationFailed = "Output image validation failed.";
}

platform::ImageSource openImageSource(const std::filesystem::path& file) {
    std::optional<platform::ImageSource> source = platform::ImageSource::open(file);
    if (!source || source->typeIdentifier().empty() || source->imageCount() < 1)
        throw ZendryError(refusals::unreadableImage());
    if (source->imageCount() > 1) throw ZendryError(refusals::animatedImage());
    return std::move(*source);
}

namespace {

ValidatedOutput validateSource(platform::ImageSource source, const std::string& type, int64_t width, int64_t height,
                               platform::PNGFollower* follower = nullptr) {
    // The type is compared before any pixels are decoded, so a file of the wrong type costs no
    // decode.
    if (source.typeIdentifier() != type) throw ZendryError(kValidationFailed);
    std::optional<platform::Bitmap> image = follower ? follower->image(source) : source.createImage();
    if (!image || image->width != width || image->height != height) throw ZendryError(kValidationFailed);
    return ValidatedOutput{std::move(source), std::move(*image)};
}

}  // namespace

// Drawn at the first call and kept, so later comparisons and the preview share one raster.
const std::vector<uint8_t>& CheckedCopy::raster() {
    if (!raster_) raster_ = referenceRaster(output_.image);
    return *raster_;
}

// The outer optional says whether a preview was attempted, the inner one whether it worked, so a
// failure is remembered and not tried again. The first attempt also fixes the size: later calls
// get the same bytes whatever maxPixelSize they pass.
const std::optional<std::vector<uint8_t>>& CheckedCopy::preview(int maxPixelSize) {
    // get() waits for the task and leaves the future invalid, so its result is taken just once.
    if (!preview_ && previewAhead_.valid()) preview_ = previewAhead_.get();
    if (!preview_)
        preview_ = previewPNG(raster(), output_.image,
                              platform::uprightOrientation(output_.source.properties().orientation), maxPixelSize);
    return *preview_;
}

void CheckedCopy::drawPreviewAhead(int maxPixelSize) {
    if (preview_ || previewAhead_.valid()) return;
    // The raster is filled on the calling thread before the task starts, so the task only reads it
    // and the lazy fill cannot run on two threads at once.
    const std::vector<uint8_t>& drawn = raster();
    const int orientation = platform::uprightOrientation(output_.source.properties().orientation);
    try {
        previewAhead_ = std::async(std::launch::async, [this, &drawn, orientation, maxPixelSize] {
            return previewPNG(drawn, output_.image, orientation, maxPixelSize);
        });
    } catch (const std::system_error&) {
        // No thread to be had: preview() draws it when asked.
    }
}

std::optional<std::vector<uint8_t>> previewPNG(const std::vector<uint8_t>& raster, const platform::Bitmap& image,
                                               int orientation, int maxPixelSize) {
    // The raster carries no size of its own, so it is worked out again from the image; the raster
    // must be the one drawn from this same image.
    const auto [w, h] = comparisonraster::size(image.width, image.height);
    const std::optional<platform::Bitmap> preview = platform::thumbnailFromRaster(
        raster, static_cast<int>(w), static_cast<int>(h), image.width, image.height, orientation, maxPixelSize);
    if (!preview) return std::nullopt;
    return platform::encodePNG(*preview, platform::PNGEffort::fast);
}

// The cached copy is found by the digest of the file's bytes and the type, not by path, so the
// same bytes under another name still match.
std::shared_ptr<CheckedCopy> checkOutput(const std::filesystem::path& file, const std::string& type, int64_t width,
                                         int64_t height, std::shared_ptr<CheckedCopy>& last) {
    platform::ImageSource source = openImageSource(file);
    const platform::Sha256Digest digest = platform::Sha256::of(source.bytes());
    if (last && last->holds(digest, type)) {
        // The match says nothing about the expected size, so that is checked here too; a mismatch
        // throws but leaves the cached copy in place.
        const platform::Bitmap& image = last->image();
        if (image.width != width || image.height != height) throw ZendryError(kValidationFailed);
        return last;
    }
    last.reset();  // the old decode goes before the new one is made
    // When validation throws, the slot stays empty, and the next call decodes afresh.
    last = std::make_shared<CheckedCopy>(digest, type, validateSource(std::move(source), type, width, height));
    return last;
}

// Fills the slot from pixels the caller already has. The file is opened and hashed but its pixels
// are not decoded or compared with `image`, so the caller must pass the very pixels the file
// holds.
void rememberDecoded(const std::filesystem::path& file, const platform::Bitmap& image,
                     const std::vector<uint8_t>* raster, std::shared_ptr<CheckedCopy>& last) {
    last.reset();
    platform::ImageSource source = openImageSource(file);
    const platform::Sha256Digest digest = platform::Sha256::of(source.bytes());
    // The type is copied out before the source is moved into the output.
    std::string type(source.typeIdentifier());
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
    if (!raster) return std::vector<uint8_t>(static_cast<size_t>(w * h * 4), 0);
    return std::move(*raster);
}

namespace {

// The colour difference of pixels [from, to) and the largest alpha difference among them. Plain integer
// sums without an early exit, so the compiler runs the loop over many pixels at once.
struct ChunkMeasure {
    uint64_t sum = 0;
    int alpha = 0;
};
ChunkMeasure measureChunk(const uint8_t* a, const uint8_t* b, size_t pixels) {
    uint32_t sum = 0;
    int alpha = 0;
    for (size_t i = 0; i < pixels * 4; i += 4) {
        alpha = std::max(alpha, std::abs(int(a[i + 3]) - int(b[i + 3])));
        sum += static_cast<uint32_t>(std::abs(int(a[i]) - int(b[i])) + std::abs(int(a[i + 1]) - int(b[i + 1])) +
                                     std::abs(int(a[i + 2]) - int(b[i + 2])));
    }
    return {sum, alpha};
}

}  // namespace

ComparisonMeasure measureComparison(const std::vector<uint8_t>& encoded, const std::vector<uint8_t>& reference,
                                    int alphaLimit) {
    // Only pixels that both rasters hold are walked, which keeps the reads inside the shorter one.
    const size_t pixels = std::min(encoded.size(), reference.size()) / 4;
    ComparisonMeasure measure;
    // Integer sums are exact, so the mean is the one a pixel-by-pixel walk in doubles gives. A chunk whose
    // alpha moved too far is walked again pixel by pixel to stop at its first such pixel.
    constexpr size_t kChunk = 4096;  // 4096 × 765 fits the chunk's 32-bit sum
    uint64_t sum = 0;
    for (size_t start = 0; start < pixels; start += kChunk) {
        const size_t count = std::min(kChunk, pixels - start);
        const uint8_t* a = encoded.data() + start * 4;
        const uint8_t* b = reference.data() + start * 4;
        const ChunkMeasure chunk = measureChunk(a, b, count);
        if (chunk.alpha <= alphaLimit) {
            sum += chunk.sum;
            continue;
        }
        // Adds the colour of the pixels before the offending one. If pixel 10 of the second chunk
        // is the first over the limit, the sum covers pixels 0 to 4105.
        for (size_t i = 0; i < count * 4; i += 4) {
            if (std::abs(int(a[i + 3]) - int(b[i + 3])) > alphaLimit) break;
            sum += measureChunk(a + i, b + i, 1).sum;
        }
        measure.transparencyChanged = true;
        break;
    }
    // With a two-pixel reference and component differences totalling 72, the mean is 72 / (3 × 2)
    // = 12.0. An empty reference gives 0 instead of a division by zero.
    const double referencePixels = static_cast<double>(reference.size() / 4);
    measure.meanDifference = referencePixels > 0 ? static_cast<double>(sum) / (3 * referencePixels) : 0;
    return measure;
}

std::optional<std::string> compareRasters(const std::vector<uint8_t>& encoded, const std::vector<uint8_t>& reference,
                                          bool isPNG) {
    // The limit itself still passes: an alpha difference of 12 is accepted for a PNG and 13 is
    // not; otherwise 1 is accepted and 2 is not.
    const ComparisonMeasure measure = measureComparison(encoded, reference, isPNG ? 12 : 1);
    // This must be asked first, because the mean is only partial once the walk stopped on alpha.
    if (measure.transparencyChanged) return "Transparency changed beyond the allowed quality limit.";
    if (measure.meanDifference < 12.0) return std::nullopt;
    return "The compressed image differed too much from the original.";
}

std::optional<std::string> compareOutput(const platform::Bitmap& encoded, const std::vector<uint8_t>& reference, bool isPNG) {
    return compareRasters(referenceRaster(encoded), reference, isPNG);
}

void writePreview(const platform::ImageSource& source, const std::filesystem::path& destination, int maxPixelSize) {
    std::optional<platform::Bitmap> thumbnail = source.createThumbnail(maxPixelSize);
    if (!thumbnail) return;
    (void)platform::writePNG(*thumbnail, destination);
}

// Tags a one-row image of test colours with the space, converts it to sRGB and looks at how far
// the bytes moved.
bool rendersAsSRGB(const platform::ColourSpace* space) {
    if (!space || space->sampleModel() != platform::ColourModel::rgb) return false;
    // 125 colours: every mix of five levels, red slowest, blue fastest, each with a fourth byte 255.
    static constexpr uint8_t levels[5] = {0, 64, 128, 191, 255};
    std::vector<uint8_t> test;
    test.reserve(500);
    for (uint8_t r : levels)
        for (uint8_t g : levels)
            for (uint8_t b : levels) test.insert(test.end(), {r, g, b, 255});
    // The test pixels are direct RGB samples, so a copy of the space is made plain RGB without a
    // base; the caller's space stays as it was.
    platform::ColourSpace tested = *space;
    tested.model = platform::ColourModel::rgb;
    tested.base.reset();
    platform::Bitmap image = platform::Bitmap::make(125, 1, 4, 8, platform::AlphaKind::skipped, tested);
    // 125 pixels of 4 bytes are the 500 bytes copied, and with a single row no row stride comes
    // into it.
    std::memcpy(image.pixels.data(), test.data(), test.size());
    const platform::ColourSpace srgb = platform::ColourSpace::sRGB();
    std::optional<platform::PixelMemory> drawn =
        platform::convertPixels(image, platform::PixelFormat{4, platform::AlphaKind::skipped, 8}, &srgb);
    if (!drawn) return false;
    // Each byte is judged alone, the fourth included: a level of 128 may come back as 125 to 131,
    // and one byte further off rejects the space.
    for (size_t i = 0; i < test.size(); ++i)
        if (std::abs(int(drawn->data()[i]) - int(test[i])) >= 4) return false;
    return true;
}

}  // namespace zendry
