/*
 * Ties each image type identifier to a test on the leading bytes and to a factory for its decoder.
 * A caller walks kFormatTable from the front and takes the first entry whose test accepts the
 * bytes, then builds the decoder through the factory of that identifier.
 */
#pragma once
// The formats the layer reads: a fixed table tried in order, no runtime registration.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/image/ImageDecoder.hpp"

namespace zendry::platform {

using Bytes = std::span<const uint8_t>;

namespace detail {
bool isPNG(Bytes b);
bool isJPEG(Bytes b);
bool isWebP(Bytes b);
bool isGIF(Bytes b);
bool isTIFF(Bytes b);
bool isBMP(Bytes b);
// The type an ISO media file's ftyp box names: "public.avif", "public.heic", "public.heif" or empty.
std::string_view isoBrandType(Bytes b);
// These three parse the ftyp box anew on each call. As isoBrandType gives a single name, at most
// one of them holds for the same bytes.
inline bool isAVIF(Bytes b) { return isoBrandType(b) == "public.avif"; }
inline bool isHEIC(Bytes b) { return isoBrandType(b) == "public.heic"; }
inline bool isHEIF(Bytes b) { return isoBrandType(b) == "public.heif"; }

std::unique_ptr<ImageDecoder> makePngDecoder(Bytes b);
std::unique_ptr<ImageDecoder> makeJpegDecoder(Bytes b);
std::unique_ptr<ImageDecoder> makeWebpDecoder(Bytes b);
std::unique_ptr<ImageDecoder> makeAvifDecoder(Bytes b);
std::unique_ptr<ImageDecoder> makeHeifDecoder(Bytes b);
std::unique_ptr<ImageDecoder> makeGifDecoder(Bytes b);
std::unique_ptr<ImageDecoder> makeTiffDecoder(Bytes b);
std::unique_ptr<ImageDecoder> makeBmpDecoder(Bytes b);
}  // namespace detail

// Plain function pointers let the entries sit in a constexpr table.
struct FormatEntry {
    std::string_view typeIdentifier;
    bool (*matches)(Bytes);
    std::unique_ptr<ImageDecoder> (*make)(Bytes);
};

// Identifiers must stay unique: ImageSource looks its decoder up by identifier after the match,
// without stopping at the first hit. They are string literals, so a view kept of one stays valid
// for the whole run.
inline constexpr std::array<FormatEntry, 9> kFormatTable{{
    {"public.png", detail::isPNG, detail::makePngDecoder},
    {"public.jpeg", detail::isJPEG, detail::makeJpegDecoder},
    {"org.webmproject.webp", detail::isWebP, detail::makeWebpDecoder},
    {"public.avif", detail::isAVIF, detail::makeAvifDecoder},
    {"public.heic", detail::isHEIC, detail::makeHeifDecoder},
    {"public.heif", detail::isHEIF, detail::makeHeifDecoder},
    {"com.compuserve.gif", detail::isGIF, detail::makeGifDecoder},
    {"public.tiff", detail::isTIFF, detail::makeTiffDecoder},
    {"com.microsoft.bmp", detail::isBMP, detail::makeBmpDecoder},
}};

}  // namespace zendry::platform
