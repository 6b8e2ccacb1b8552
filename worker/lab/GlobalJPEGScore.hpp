#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ColourSpace.hpp"
#include "worker/driver/Compressor.hpp"

namespace zendry {

// The lab's full-frame SSIMULACRA2 score of a JPEG copy: both pictures converted to 8-bit sRGB PNGs the
// same way, judged whole under a time window and a memory ceiling. Optional by nature: whatever stands
// in its way gives no score, never an error.
namespace globaljpegscore {

inline constexpr double safetyMarginSeconds = 3.0;

// The size can be judged, the pinned judge is there, and the request's budget leaves the margin.
bool available(const Compressor& compressor, int64_t width, int64_t height);

// The score of `copy` against the stage's reference pixels; nothing on any failure.
std::optional<double> score(const Compressor& compressor, const std::filesystem::path& copy,
                            const std::filesystem::path& referencePPM, const platform::Bitmap& reference,
                            std::optional<Compressor::Clock::time_point> deadline);

// Writes a PPM of this size as an 8-bit sRGB PNG: its pixels taken in `colour` (sRGB when none), as a
// grey plane when `gray` and the space is grey. Throws the staging sentences.
void stageReference(const std::filesystem::path& ppm, int64_t width, int64_t height,
                    const std::optional<platform::ColourSpace>& colour, bool gray,
                    const std::filesystem::path& output);

// The red byte of every RGBA pixel; throws "Gray reference decode has unequal channels." at the first
// pixel whose three colours differ.
std::vector<uint8_t> grayReferencePlane(const uint8_t* rgba, size_t pixels);

// Removes the measure's files unless ZENDRY_KEEP_SCRATCH is set (to anything, even empty).
void removeFiles(const std::vector<std::filesystem::path>& files);

}  // namespace globaljpegscore
}  // namespace zendry
