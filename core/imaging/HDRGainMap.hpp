#pragma once

#include "core/imaging/ImageFormat.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zendry {

// Whether a copy still lifts the HDR highlights of its original, and the sentences that say when it
// does not.
namespace hdrgainmap {

inline constexpr float darkest = 0.02f;
inline constexpr float lift = 1.05f;
inline constexpr double minimumAgreement = 0.9;

inline constexpr std::string_view heicNotKept = "Original kept \u00B7 a smaller copy would dim its bright HDR highlights";
inline constexpr std::string_view jpegNotKept = "Bright HDR highlights aren't kept in the JPEG";

std::string notKept(ImageFormat format);
std::string publishedWithoutHDR(ImageFormat format);

// The four buffers are renders of the original and of the copy, standard range and HDR, four floats per
// pixel (alpha unused), all of one size and pixel order. The mean agreement of the copy's headroom with
// the original's over the original's highlights; absent when the buffers do not match or no pixel is
// a highlight.
std::optional<double> agreement(std::span<const float> sourceSDR, std::span<const float> sourceHDR,
                                std::span<const float> copySDR, std::span<const float> copyHDR);

}  // namespace hdrgainmap
}  // namespace zendry
