#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// The fixed encoder settings of every route, in one place. Nothing changes them at run time: no setting,
// file or environment variable overrides them. Argument lists are built once, on first use, and each text
// is one command-line argument.
namespace deterministicpresets {

// JPEG (cjpegli): the settings are jpegArgumentsBeforeDistance, jpegDistance, jpegArgumentsAfterDistance.
const std::vector<std::string>& jpegArgumentsBeforeDistance();
// A Butteraugli distance, passed as text so that no locale or float formatting can change it.
inline constexpr std::string_view jpegDistance = "1.4";
const std::vector<std::string>& jpegArgumentsAfterDistance();
// The whole cjpegli settings list: before, distance, after.
const std::vector<std::string>& jpegArguments();
inline constexpr int jpegLosslessTimes = 10;
inline constexpr int jpegLossyTimes = 11;

// WebP (cwebp).
const std::vector<std::string>& webpLossyArguments();
const std::vector<std::string>& webpLossyAlphaArguments();
const std::vector<std::string>& webpLosslessArguments();

// AVIF (avifenc): four lists of the same length and order; only the values after "-y" and "--qalpha" differ.
const std::vector<std::string>& avifArguments();
const std::vector<std::string>& avifAlphaArguments();
const std::vector<std::string>& avifMonochromeArguments();
const std::vector<std::string>& avifMonochromeAlphaArguments();

// PNG (oxipng and the palette tool).
inline constexpr int pngLosslessLevel = 4;
inline constexpr int pngLosslessLevelLarge = 3;
inline constexpr int64_t pngLosslessHeavyPixels = 4'000'000;
inline constexpr int pngPaletteLevel = 2;
inline constexpr int pngPaletteEntries = 256;
inline constexpr double pngPaletteMeanErrorLimit = 0.75;
inline constexpr int pngPosterizeStep = 5;
// The lossless optimisation level for an image of this many pixels (width × height).
int pngLosslessLevelFor(int64_t pixels);

// HEIC (the platform's image encoder), from 0 to 1.
inline constexpr double heicQuality = 0.8;

// PDF.
inline constexpr int pdfDCTQuality = 80;
inline constexpr int pdfFlateQuality = 82;
inline constexpr int pdfDownsampleAboveDPI = 300;
inline constexpr int pdfDownsampleDPI = 220;
inline constexpr int pdfPhotographicColours = 256;
const std::vector<std::string>& pdfQpdfArguments();
const std::vector<std::string>& pdfQpdfArchivalArguments();

// Video: the rate assumed when estimating the size of a constant-quality copy, kbit/s.
inline constexpr int64_t videoExpectedCRFKbps = 1000;

}  // namespace deterministicpresets
}  // namespace zendry
