#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zendry::platform {

// The type identifier of image bytes, from their signature alone (the file name is never asked):
// "public.png", "public.jpeg", "org.webmproject.webp", "public.avif", "public.heic", "public.heif",
// "com.compuserve.gif", "public.tiff", "com.microsoft.bmp"; none for anything else.
std::optional<std::string_view> sniffTypeIdentifier(std::span<const uint8_t> bytes);

}  // namespace zendry::platform
