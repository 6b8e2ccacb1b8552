#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zendry {

// The five formats the system can keep or produce.
enum class ImageFormat { png, jpeg, webp, avif, heic };

namespace imageformat {

inline constexpr std::array<ImageFormat, 5> allCases{ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp,
                                                      ImageFormat::avif, ImageFormat::heic};
inline constexpr std::string_view heifUTI = "public.heif";
inline constexpr std::string_view keepFormatTitle = "Keep format";

std::string rawValue(ImageFormat format);
std::string title(ImageFormat format);
std::string fileExtension(ImageFormat format);
std::string uti(ImageFormat format);
int64_t pixelCeiling(ImageFormat format);
int megapixelCeiling(ImageFormat format);
int64_t sideCeiling(ImageFormat format);

// Extension without its dot, any letter case.
std::optional<ImageFormat> fromFileExtension(const std::string& extension);
// Exact, case-sensitive raw value.
std::optional<ImageFormat> fromRawValue(const std::string& raw);
// Exact type identifier in case order (the generic HEIF identifier is not HEIC by itself).
std::optional<ImageFormat> fromUTI(const std::string& uti);

}  // namespace imageformat
}  // namespace zendry
