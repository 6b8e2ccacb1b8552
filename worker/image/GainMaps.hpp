#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/ImageSource.hpp"

namespace zendry {

// The kinds of gain map the worker reads: the HEIF auxiliary image, and the second image of a
// Multi-Picture JPEG described by XMP in the hdrgm namespace.
namespace gainmaptype {
inline constexpr const char* heif = "urn:com:apple:photo:2020:aux:hdrgainmap";
inline constexpr const char* xmp = "http://ns.adobe.com/hdr-gain-map/1.0/";
}  // namespace gainmaptype

// The four-character codes of the gain-map pixel layouts (first character in the highest byte).
namespace gainmapformat {
inline constexpr uint32_t code(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}
inline constexpr uint32_t L008 = code("L008");
inline constexpr uint32_t L016 = code("L016");
inline constexpr uint32_t BGRA = code("BGRA");
inline constexpr uint32_t RGBA = code("RGBA");
// Bytes a pixel of a known layout; none for any other code.
std::optional<int> bytesPerPixel(uint32_t format);
}  // namespace gainmapformat

struct GainMapDescription {
    int64_t width = 0;
    int64_t height = 0;
    int64_t bytesPerRow = 0;
    uint32_t pixelFormat = 0;
    bool operator==(const GainMapDescription&) const = default;
};

// A gain map's data: its pixels, what they look like (none when the image gave no usable description),
// and the metadata that says how to apply it (an XMP packet, passed through untouched).
struct GainMapInfo {
    std::vector<uint8_t> data;
    std::optional<GainMapDescription> description;
    std::vector<uint8_t> metadata;
    bool operator==(const GainMapInfo&) const = default;
};

struct GainMap {
    std::string type;
    GainMapInfo info;
    bool operator==(const GainMap&) const = default;
};

// The gain maps of image 0, turned upright with the picture for the orientation: the empty list when it
// has none, none when one of them cannot be turned or the image carries one in a form not read here
// (such as a HEIF tone-map item).
std::optional<std::vector<GainMap>> readGainMaps(const platform::ImageSource& source, int orientation);

// The info with its pixels turned for the orientation and its description updated; none when the
// description is missing or does not fit the data. Throws when the turn itself fails.
std::optional<GainMapInfo> orientedGainMapInfo(const GainMapInfo& info, int orientation);

// A render of image 0 of a file, upright, at most 256 pixels on its longer side, in linear-light sRGB:
// four floats a pixel, alpha premultiplied and last.
struct LinearPixels {
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

// The standard rendering, or with hdr the rendering at the gain map's full headroom (the standard one
// for an image without a gain map). None when the file does not decode, or for hdr when its gain map is
// of a form whose application is not known here.
std::optional<LinearPixels> linearPixels(const std::filesystem::path& file, bool hdr);

// Whether the copy lifts the source's highlights as the source does. A source without headroom keeps
// nothing and passes; a source that cannot be rendered passes only when the caller holds no gain maps
// (with gain maps, highlights that cannot be measured are not kept).
bool hdrHeadroomKept(const std::filesystem::path& source, const std::filesystem::path& copy, bool holdsGainMaps);

// Joins the first gain map to the JPEG copy as its second image, and keeps the joined file in the copy's
// place only when it measures as keeping the working copy's highlights. gainmap-joined.jpg in the scratch
// folder is gone afterwards whatever happens. Read, write and move failures are thrown.
bool joinJPEGGainMap(const std::filesystem::path& scratch, const std::filesystem::path& workingCopy,
                     const std::vector<GainMap>& gainMaps, const std::filesystem::path& jpeg);

}  // namespace zendry
