/*
 * Prepares input for timing runs: a list of evenly spaced picture sizes is turned into JPEG files,
 * and the paths come back in index order. The index seeds each picture and the size goes into its
 * file name, so a repeated call with the same folder and range finds its files and skips the
 * encoding. A separate helper empties a folder before use, so it must not be given the folder of
 * kept photos.
 */
#pragma once
// Photograph-like JPEGs and private folders for the benchmarks that run the queue on many photos.

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace zendry::benchphotos {

namespace fs = std::filesystem;

// A photograph-like picture: soft gradients under fine noise, stored at quality 95.
inline void writePhoto(const fs::path& file, int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    FILE* out = std::fopen(file.c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr error{};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            const int base[3] = {int(120 + 90 * std::sin(6 * u + seed)), int(110 + 80 * std::cos(5 * v)),
                                 int(100 + 70 * std::sin(4 * (u + v)))};
            // Each channel draws its own noise. The bases stay within 30 to 210, so with 12 either
            // way the sums lie inside 0 to 255; larger amplitudes would rely on the clamp.
            for (int k = 0; k < 3; ++k) row[size_t(x) * 3 + k] = uint8_t(std::clamp(base[k] + noise(random), 0, 255));
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&c, &pointer, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(out);
}

// `count` photos from `fromMegapixels` to `toMegapixels` in even steps, 4:3, made once and kept.
inline std::vector<fs::path> makePhotos(const fs::path& folder, int count, double fromMegapixels = 1,
                                        double toMegapixels = 24) {
    fs::create_directories(folder);
    std::vector<fs::path> photos;
    for (int i = 0; i < count; ++i) {
        // Five photos from 1 to 24 come out at 1, 6.75, 12.5, 18.25 and 24 megapixels. The max
        // keeps a count of one from dividing by zero.
        const double megapixels = fromMegapixels + (toMegapixels - fromMegapixels) * i / std::max(1, count - 1);
        // 12 megapixels give the root of 16,000,000, so 4000 by 3000.
        const int width = static_cast<int>(std::sqrt(megapixels * 1e6 * 4 / 3));
        const int height = width * 3 / 4;
        const fs::path file = folder / ("photo-" + std::to_string(i) + "-" + std::to_string(width) + "x" +
                                        std::to_string(height) + ".jpg");
        if (!fs::exists(file)) writePhoto(file, width, height, static_cast<unsigned>(i));
        photos.push_back(file);
    }
    return photos;
}

// Deletes whatever the folder held, then narrows the new one to its owner, since creation alone
// follows the umask.
inline fs::path freshPrivateFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    return folder;
}

}  // namespace zendry::benchphotos
