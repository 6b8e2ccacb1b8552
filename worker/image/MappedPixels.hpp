#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/image/PixelMemory.hpp"

namespace zendry {

// A full-size pixel store outside the heap: a private anonymous mapping, zero-filled, unmapped when
// its owner lets go. Creating one throws "Could not allocate the image buffer." when mapping fails.
using MappedPixels = platform::PixelMemory;

// Rows per chunk of PPM data for a width: about 8,000,000 bytes, never fewer than one row.
int64_t ppmRowsPerChunk(int64_t width);

// The one PPM header read and written: "P6\n<width> <height>\n255\n".
std::string ppmHeader(int64_t width, int64_t height);

// Reads the PPM a decoder wrote, expecting exactly this size, into RGBA pixels with alpha 255.
// A different header or a short file gives "Output image validation failed."; bytes after the last
// row are not examined.
MappedPixels readPPM(const std::filesystem::path& file, int64_t width, int64_t height);

// Writes RGBA pixels (width × height × 4 bytes) as a PPM, dropping the fourth byte; replaces an
// existing file. A file that cannot be created gives "Could not stage pixels for the encoder.".
void stagePPM(const uint8_t* rgba, size_t count, int64_t width, int64_t height, const std::filesystem::path& file);

// Widens rows of PPM pixels into the store at a first row, with alpha 255; false when the rows do not fit.
bool expandRGBToRGBA(const uint8_t* chunk, int64_t rows, int64_t width, MappedPixels& destination, int64_t firstRow);

}  // namespace zendry
