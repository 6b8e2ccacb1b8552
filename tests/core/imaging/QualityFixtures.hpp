#pragma once
// Rasters, a private folder and the staged WebP tools for the quality-measure tests.

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/RunProgram.hpp"
#include "tests/helpers/TempFolder.hpp"

namespace zendry::qualitytest {

namespace fs = std::filesystem;
using Raster = std::vector<uint8_t>;

// A photograph-like RGBA raster: smooth gradients, a few edges and a little deterministic noise.
inline Raster texturedRaster(int64_t width, int64_t height, uint32_t seed = 1) {
    Raster raster(size_t(width * height * 4));
    uint32_t state = seed * 2654435761u + 1;
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int(state >> 28) - 8;
            const double wave = std::sin(double(x) / 7.0) * std::cos(double(y) / 11.0);
            uint8_t* p = &raster[size_t((y * width + x) * 4)];
            const auto clamp = [](double v) { return uint8_t(std::max(0.0, std::min(255.0, v))); };
            p[0] = clamp(128 + 90 * wave + noise);
            p[1] = clamp(double((x * 255) / std::max<int64_t>(width - 1, 1)) + noise);
            p[2] = clamp(((x / 16 + y / 16) % 2 ? 200 : 40) + noise);
            p[3] = 255;
        }
    }
    return raster;
}

using TempFolder = testsupport::TempFolder;

inline fs::path stagedTool(const std::string& name) { return fs::path(ZENDRY_STAGE_LIBEXEC) / name; }

// Runs a staged program with an empty environment; its exit status (-1 when it did not exit).
inline int runTool(const std::string& name, const std::vector<std::string>& arguments, const fs::path& log) {
    return testing::runProgram(stagedTool(name), arguments, log);
}

inline void writePPM(const fs::path& path, const Raster& rgba, int64_t width, int64_t height) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
}

// The pixels of a PAM file with 4 channels, as dwebp writes it.
inline Raster readPAM(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int64_t width = 0, height = 0;
    while (std::getline(in, line) && line != "ENDHDR") {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "WIDTH") fields >> width;
        if (key == "HEIGHT") fields >> height;
    }
    Raster pixels(size_t(width * height * 4));
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    return pixels;
}

// cwebp at one quality, then dwebp back to RGBA; the copy's pixels and its size in bytes.
struct WebPCopy {
    Raster pixels;
    int64_t bytes = 0;
};
inline WebPCopy webpRoundTrip(const TempFolder& folder, const fs::path& ppm, int quality,
                              const std::string& name = "copy") {
    const fs::path webp = folder / (name + ".webp");
    const fs::path pam = folder / (name + ".pam");
    EXPECT_EQ(runTool("cwebp", {"-quiet", "-q", std::to_string(quality), ppm.string(), "-o", webp.string()},
                      folder / "cwebp.log"),
              0);
    EXPECT_EQ(runTool("dwebp", {webp.string(), "-pam", "-o", pam.string()}, folder / "dwebp.log"), 0);
    WebPCopy copy{readPAM(pam), int64_t(fs::file_size(webp))};
    fs::remove(pam);
    return copy;
}

}  // namespace zendry::qualitytest
