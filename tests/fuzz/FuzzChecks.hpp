#pragma once

// What every input given to the readers of hostile bytes must satisfy. The fuzz targets and the
// regression test over the kept inputs share these checks.

#include "base/ZendryError.hpp"
#include "core/files/DiskSpace.hpp"
#include "core/imaging/GainMapJPEG.hpp"
#include "core/imaging/HEIFContainer.hpp"
#include "core/imaging/LegacyRaster.hpp"
#include "core/imaging/RasterResolution.hpp"

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace zendry::fuzz {

// The container reader answers or says nothing; it must not crash or read outside the data.
inline void readHEIF(std::span<const uint8_t> bytes) {
    const auto container = HEIFContainer::read(bytes);
    if (container) {
        (void)container->isIncomplete();
        (void)imageformat::fromUTI("public.heif", container);
    }
    (void)heifdecoderlog::reportsDamage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The bytes as a Multi-Picture JPEG, and split by their first byte into a gain map and a primary to
// join. False when a joined file does not give the same gain map back.
inline bool splitAndJoin(std::span<const uint8_t> bytes) {
    (void)gainmapjpeg::secondaryImage(bytes);
    const size_t cut = bytes.empty() ? 0 : bytes[0] % (bytes.size() + 1);
    // The gain map is framed as the index expects a JPEG: FF D8 first, FF D9 last.
    std::vector<uint8_t> gainMap{0xFF, 0xD8, 0x00};
    gainMap.insert(gainMap.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    gainMap.insert(gainMap.end(), {0xFF, 0xD9});
    const auto joined = gainmapjpeg::attaching(gainMap, bytes.subspan(cut));
    if (!joined) return true;
    const auto back = gainmapjpeg::secondaryImage(*joined);
    return back && *back == gainMap;
}

// The truncation tests read the file as every legacy raster kind and as a PNG.
inline void judgeTruncation(const std::filesystem::path& file) {
    for (auto kind : legacyraster::allCases) (void)legacyraster::isIncomplete(file, kind);
    (void)pngcontainer::isIncomplete(file);
}

// A PDF opens with an error or gives every page (the first eight here) a resolution between 0 and
// the limit. False when an answer is outside that range.
inline bool measurePdf(const std::filesystem::path& file) {
    try {
        const auto document = platform::PdfContentDocument::open(file);
        for (int i = 0; i < std::min(document.pageCount(), 8); ++i) {
            const double resolution = RasterResolution::sharpest(document.page(i), 300);
            if (!(resolution >= 0 && resolution <= 300)) return false;
        }
    } catch (const ZendryError&) {
    }
    return true;
}

}  // namespace zendry::fuzz
