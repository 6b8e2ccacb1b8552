#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/image/Bitmap.hpp"

namespace zendry::platform {

enum class EncodeStatus { written, encoderUnavailable, failed };

// How hard the PNG writer compresses: standard (zlib's default level); fast (level 1) for files that
// are shown small, where bytes matter less than time; stored (no filtering, no compression) for
// files that only an encoder reads, once, beside the worker.
enum class PNGEffort { standard, fast, stored };

// The effort for a PNG that only an encoder reads: stored while its samples fit in 128 MiB, so that
// the scratch folder's limit keeps room for the rest of the run; fast above that.
inline PNGEffort intermediateEffort(int64_t width, int64_t height, int components) {
    return width * height * components <= (int64_t{128} << 20) ? PNGEffort::stored : PNGEffort::fast;
}

// Writes a bitmap (1 to 4 components of 8 or 16 bits, straight alpha or padding, which is dropped)
// as a PNG, tagged with its colour space: the sRGB chunk for sRGB, iCCP for other ICC data, nothing
// when untagged. A failure leaves no file behind and sets errno to the cause of a failed file operation
// (ENOSPC for a full disk), or to 0 when nothing of the system failed.
EncodeStatus writePNG(const Bitmap& bitmap, const std::filesystem::path& path, PNGEffort effort = PNGEffort::standard);
// The same PNG's bytes, made in memory; none when it cannot be made.
std::optional<std::vector<uint8_t>> encodePNG(const Bitmap& bitmap, PNGEffort effort = PNGEffort::standard);

// writePNG for rows that come one after another, top to bottom: the same file for the same rows.
// `layout` gives the size, samples and colour space (its pixels are not read). A writer that is not
// finished, or fails, leaves no file behind.
class PNGRowWriter {
public:
    PNGRowWriter(const Bitmap& layout, const std::filesystem::path& path, PNGEffort effort = PNGEffort::standard);
    ~PNGRowWriter();
    PNGRowWriter(const PNGRowWriter&) = delete;
    PNGRowWriter& operator=(const PNGRowWriter&) = delete;
    // The next row; false once writing has failed or every row is in.
    bool write(const uint8_t* row);
    // Ends the file once every row is in; anything else fails.
    EncodeStatus finish();
    // The error number of the file operation that failed, 0 when none did.
    int failure() const;

private:
    friend std::optional<std::vector<uint8_t>> encodePNG(const Bitmap& bitmap, PNGEffort effort);
    // Into the file at `path` or, without one, onto the end of `memory`.
    PNGRowWriter(const Bitmap& layout, const std::filesystem::path* path, std::vector<uint8_t>* memory, PNGEffort effort);
    struct State;
    std::unique_ptr<State> state_;
    EncodeStatus status_;
};

// Writes an 8-bit grey or RGB(A) bitmap as HEIC through libheif's x265 encoder at a quality
// from 0 to 1, with its ICC data. A failure leaves no file behind.
// `lossless` codes colour and alpha without loss (the quality is then ignored).
EncodeStatus writeHEIC(const Bitmap& bitmap, const std::filesystem::path& path, double quality, bool lossless = false);

}  // namespace zendry::platform
