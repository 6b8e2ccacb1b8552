#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ColourSpace.hpp"
#include "platform/image/ImageSource.hpp"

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

// The comparison raster of an image: sRGB, premultiplied RGBA, the size that the comparison rule
// gives for its width and height. Both sides of every comparison are drawn by it. Zero bytes when
// the image cannot be drawn.
std::vector<uint8_t> referenceRaster(const platform::Bitmap& image);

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

// Writes an upright PNG thumbnail of image 0, at most maxPixelSize on its longer side; a preview
// that cannot be made is simply missing.
void writePreview(const platform::ImageSource& source, const std::filesystem::path& destination, int maxPixelSize);

// Whether colours tagged with this space render within 3 levels of themselves in sRGB; false for
// none and whenever the test cannot be made.
bool rendersAsSRGB(const platform::ColourSpace* space);

}  // namespace zendry
