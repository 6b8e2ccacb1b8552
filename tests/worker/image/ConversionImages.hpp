#pragma once
// Real images made in memory and written as files: photographs with fine noise (so lossy encoders have
// real work), and Multi-Picture JPEGs whose second image is an hdrgm gain map.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/imaging/GainMapJPEG.hpp"
#include "platform/image/Bitmap.hpp"
#include "platform/image/GainMapImage.hpp"
#include "platform/image/ImageEncoding.hpp"

namespace zendry::conversiontest {

inline platform::Bitmap photo(int width, int height, int components = 3) {
    const bool grey = components == 1;
    const bool alpha = components == 4;
    platform::Bitmap b = platform::Bitmap::make(
        width, height, components, 8, alpha ? platform::AlphaKind::straight : platform::AlphaKind::none,
        grey ? platform::ColourSpace::grey() : platform::ColourSpace::sRGB());
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.row(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = static_cast<int>((noise >> 24) % 17) - 8;
            for (int c = 0; c < components; ++c) {
                const double wave = 110 + 70 * std::sin((x * (c + 1) + y * 2) / 23.0) + 30.0 * y / height;
                row[x * components + c] = static_cast<uint8_t>(std::clamp(wave + n, 0.0, 255.0));
            }
            if (alpha) row[x * 4 + 3] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
        }
    }
    return b;
}

inline void writeBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void savePNG(const platform::Bitmap& image, const std::filesystem::path& file) {
    ASSERT_EQ(platform::writePNG(image, file), platform::EncodeStatus::written) << file;
}

inline void saveHEIC(const platform::Bitmap& image, const std::filesystem::path& file) {
    ASSERT_EQ(platform::writeHEIC(image, file, 0.9), platform::EncodeStatus::written) << file;
}

inline std::vector<uint8_t> jpegOf(const platform::Bitmap& image, int quality = 92) {
    auto bytes = platform::encodeJPEG(image, quality);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<uint8_t>{});
}

// The XMP of an hdrgm gain map: boost up to 2^max where the map is white. extra goes into the description.
inline std::string hdrgmXMP(double max, const std::string& extra = "") {
    std::string m = std::to_string(max);
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\" "
           "hdrgm:GainMapMin=\"0\" hdrgm:GainMapMax=\"" + m + "\" hdrgm:Gamma=\"1\" hdrgm:OffsetSDR=\"0.015625\" "
           "hdrgm:OffsetHDR=\"0.015625\" hdrgm:HDRCapacityMin=\"0\" hdrgm:HDRCapacityMax=\"" + m + "\" " + extra +
           "/></rdf:RDF></x:xmpmeta>";
}

// A grey gain map half the picture's size: white (full boost) over the right half, black elsewhere.
inline platform::Bitmap halfBright(int width, int height) {
    platform::Bitmap g = platform::Bitmap::make(width, height, 1, 8, platform::AlphaKind::none, platform::ColourSpace::grey());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) g.row(y)[x] = x >= width / 2 ? 255 : 0;
    return g;
}

// A Multi-Picture JPEG: the picture, then its gain map described by the XMP.
inline std::vector<uint8_t> gainMapJPEG(const platform::Bitmap& picture, const std::string& xmp) {
    const std::vector<uint8_t> primary = jpegOf(picture, 95);
    const platform::Bitmap map = halfBright(std::max(1, picture.width / 2), std::max(1, picture.height / 2));
    const auto second = platform::encodeJPEG(
        map, 90, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()));
    EXPECT_TRUE(second.has_value());
    auto joined = gainmapjpeg::attaching(second.value_or(std::vector<uint8_t>{}), primary);
    EXPECT_TRUE(joined.has_value());
    return joined.value_or(std::vector<uint8_t>{});
}

}  // namespace zendry::conversiontest
