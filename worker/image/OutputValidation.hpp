#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ColourSpace.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/PngFollower.hpp"
#include "platform/crypto/Sha256.hpp"

namespace zendry {

// Opens an image file that must hold exactly one image: refuses with the unreadable-image sentence
// (no source, no type, no image) or the animated-image sentence (more than one).
platform::ImageSource openImageSource(const std::filesystem::path& file);

struct ValidatedOutput {
    platform::ImageSource source;
    platform::Bitmap image;
};

// Reopens an encoded file and proves it is one image of the expected type identifier and pixel
// size; throws "Output image validation failed." otherwise (or the refusals of openImageSource).
ValidatedOutput validateOutput(const std::filesystem::path& file, const std::string& type, int64_t width, int64_t height);
// The same for a PNG that `follower` decoded while it was written: the same checks, refusals and image.
ValidatedOutput validateOutput(const std::filesystem::path& file, const std::string& type, int64_t width, int64_t height,
                               platform::PNGFollower& follower);

// A copy that passed validation, kept by the run so that the next check of the same bytes (the route's
// check of the copy an encoder judged, even when copied or renamed since) reuses the decode and the
// comparison raster instead of making them again.
class CheckedCopy {
public:
    CheckedCopy(platform::Sha256Digest digest, std::string type, ValidatedOutput output)
        : digest_(digest), type_(std::move(type)), output_(std::move(output)) {}
    CheckedCopy(platform::Sha256Digest digest, std::string type, ValidatedOutput output, std::vector<uint8_t> raster)
        : digest_(digest), type_(std::move(type)), output_(std::move(output)), raster_(std::move(raster)) {}
    const ValidatedOutput& output() const { return output_; }
    const platform::Bitmap& image() const { return output_.image; }
    // The comparison raster of the decoded copy, drawn on first use.
    const std::vector<uint8_t>& raster();
    // The PNG of its upright preview drawn from that raster (previewPNG), made on first use at the size
    // first asked: an encoder that checks a copy early has it ready by the time the previews are written.
    const std::optional<std::vector<uint8_t>>& preview(int maxPixelSize);
    // Starts drawing that preview on a thread of its own (the raster is drawn here first, so both threads
    // only read it); preview() then waits for it. Nothing happens when it is made or under way already.
    void drawPreviewAhead(int maxPixelSize);
    bool holds(const platform::Sha256Digest& digest, const std::string& type) const {
        return digest == digest_ && type == type_;
    }

private:
    platform::Sha256Digest digest_;
    std::string type_;
    ValidatedOutput output_;
    std::optional<std::vector<uint8_t>> raster_;
    std::optional<std::optional<std::vector<uint8_t>>> preview_;
    // Last, so that it is waited for before the members the drawing reads go.
    std::future<std::optional<std::vector<uint8_t>>> previewAhead_;
};

// validateOutput with the run's memory of the copy checked last (`last`, replaced by this one): the
// same checks and refusals, and the same decode when the file holds the same bytes.
std::shared_ptr<CheckedCopy> checkOutput(const std::filesystem::path& file, const std::string& type, int64_t width,
                                         int64_t height, std::shared_ptr<CheckedCopy>& last);

// Makes an image file that the caller has decoded already the run's copy checked last (`last`), so that
// checkOutput of a copy of its bytes takes a copy of that decode (`image`, image 0 of `file` as the
// image source decodes it) and of its comparison raster (`raster`, when drawn) instead of making them again.
void rememberDecoded(const std::filesystem::path& file, const platform::Bitmap& image,
                     const std::vector<uint8_t>* raster, std::shared_ptr<CheckedCopy>& last);

// The comparison raster of an image: sRGB, premultiplied RGBA, the size that the comparison rule
// gives for its width and height. Both sides of every comparison are drawn by it. Zero bytes when
// the image cannot be drawn.
std::vector<uint8_t> referenceRaster(const platform::Bitmap& image);

// The preview of a decoded image drawn from its comparison raster (referenceRaster), as a PNG of stored
// (not deflated) rows: upright by the orientation, sRGB, at most maxPixelSize on its longer side; none when
// it cannot be made.
std::optional<std::vector<uint8_t>> previewPNG(const std::vector<uint8_t>& raster, const platform::Bitmap& image,
                                               int orientation, int maxPixelSize);

// What the comparison judges two rasters by: whether some pixel's alpha moved by more than the limit (the
// walk stops at the first such pixel, leaving the mean partial), and the mean colour difference per
// component over the reference's pixels.
struct ComparisonMeasure {
    bool transparencyChanged = false;
    double meanDifference = 0;
};
ComparisonMeasure measureComparison(const std::vector<uint8_t>& encoded, const std::vector<uint8_t>& reference,
                                    int alphaLimit);

// The comparison of two rasters drawn by referenceRaster: none when the copy passes, else the sentence.
std::optional<std::string> compareRasters(const std::vector<uint8_t>& encoded, const std::vector<uint8_t>& reference,
                                          bool isPNG);

// Compares an encoded image with the reference raster of the image that was encoded: alpha first
// (more than 12 with the PNG flag, more than 1 without, fails at the first pixel), then the mean
// colour difference (12.0 or more fails). None when the copy passes, else the sentence.
std::optional<std::string> compareOutput(const platform::Bitmap& encoded, const std::vector<uint8_t>& reference, bool isPNG);

// Writes an upright PNG thumbnail of image 0 (stored rows, as previewPNG's), at most maxPixelSize on its
// longer side; a preview that cannot be made is simply missing.
void writePreview(const platform::ImageSource& source, const std::filesystem::path& destination, int maxPixelSize);

// Whether colours tagged with this space render within 3 levels of themselves in sRGB; false for
// none and whenever the test cannot be made.
bool rendersAsSRGB(const platform::ColourSpace* space);

}  // namespace zendry
