/*
 * Moves pixels between RGBA memory and binary PPM files, which hold three bytes a pixel. Both
 * directions work in chunks of whole rows, so a large picture needs no second full-size buffer.
 * readPPM accepts only the exact header that ppmHeader builds, and stagePPM writes that same
 * header, so the two must change together. Alpha is dropped on writing and set to 255 on reading.
 */
#include "worker/image/MappedPixels.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/ZendryError.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"
#include "worker/driver/PlatformError.hpp"

namespace zendry {

namespace {

// Reads errno, so it must be called straight after the call that failed.
[[noreturn]] void throwFileError(const char* verb, const std::filesystem::path& file) {
    throw PlatformError::file(errno, verb, file.filename().string());
}

}  // namespace

// Aims at 8,000,000 bytes a chunk: a width of 4000 gives 666 rows. A row larger than that still
// gets a chunk of its own, as 0 rows would stall the loops. The width must be above zero.
int64_t ppmRowsPerChunk(int64_t width) { return std::max<int64_t>(1, 8'000'000 / (width * 3)); }

std::string ppmHeader(int64_t width, int64_t height) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

bool expandRGBToRGBA(const uint8_t* chunk, int64_t rows, int64_t width, MappedPixels& destination, int64_t firstRow) {
    const uint64_t start = uint64_t(firstRow) * uint64_t(width) * 4;
    const uint64_t bytes = uint64_t(rows) * uint64_t(width) * 4;
    // A negative argument would wrap to a huge unsigned number above, so the signs are tested too.
    if (rows < 0 || width < 1 || firstRow < 0 || start + bytes > destination.size()) return false;
    uint8_t* out = destination.data() + start;
    const uint64_t pixels = uint64_t(rows) * uint64_t(width);
    for (uint64_t i = 0; i < pixels; ++i) {
        out[i * 4] = chunk[i * 3];
        out[i * 4 + 1] = chunk[i * 3 + 1];
        out[i * 4 + 2] = chunk[i * 3 + 2];
        out[i * 4 + 3] = 255;
    }
    return true;
}

MappedPixels readPPM(const std::filesystem::path& file, int64_t width, int64_t height) {
    // A failing close is ignored, as the reads and writes were already checked.
    const platform::FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen()) throwFileError("opened", file);
    const std::string expected = ppmHeader(width, height);
    std::string header(expected.size(), '\0');
    // A PPM with a comment, other spacing or another size is refused, even where the format allows
    // it.
    if (platform::readFully(in.get(), header.data(), header.size()) != header.size() || header != expected)
        throw ZendryError(ErrorCode::outputValidationFailed);
    MappedPixels pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    const int64_t chunkRows = ppmRowsPerChunk(width);
    for (int64_t row = 0; row < height; row += chunkRows) {
        // The last chunk takes what remains: 1500 rows in chunks of 666 are read as 666, 666 and
        // 168.
        const int64_t n = std::min(chunkRows, height - row);
        std::vector<uint8_t> chunk(static_cast<size_t>(n * width * 3));
        if (platform::readFully(in.get(), chunk.data(), chunk.size()) != chunk.size())
            throw ZendryError(ErrorCode::outputValidationFailed);
        if (!expandRGBToRGBA(chunk.data(), n, width, pixels, row)) throw ZendryError(ErrorCode::outputValidationFailed);
    }
    return pixels;
}

void stagePPM(const uint8_t* rgba, size_t count, int64_t width, int64_t height, const std::filesystem::path& file) {
    const std::string header = ppmHeader(width, height);
    {
        const platform::FileDescriptor created(platform::createNewFile(file));
        if (!created.isOpen() || !platform::writeAll(created.get(), header.data(), header.size()))
            throwStagingFailure(ErrorCode::encoderPixelsStagingFailed, errno);
    }
    // The file is opened again after the header's descriptor has closed; O_APPEND puts the pixels
    // behind the header, and O_NOFOLLOW refuses a symbolic link under that name.
    const platform::FileDescriptor out(::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!out.isOpen()) throwFileError("opened", file);
    // count is in bytes, four a pixel.
    if (count < static_cast<size_t>(width * height * 4)) throw ZendryError(ErrorCode::encoderPixelsStagingFailed);
    const int64_t chunkRows = ppmRowsPerChunk(width);
    // Sized for the largest chunk and reused; a shorter last chunk fills only its front, so the
    // write below passes pixels * 3 and not the buffer's size.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(chunkRows, height) * width * 3));
    for (int64_t row = 0; row < height; row += chunkRows) {
        const int64_t n = std::min(chunkRows, height - row);
        const uint8_t* in = rgba + size_t(row * width * 4);
        const size_t pixels = size_t(n * width);
        for (size_t i = 0; i < pixels; ++i) {
            chunk[i * 3] = in[i * 4];
            chunk[i * 3 + 1] = in[i * 4 + 1];
            chunk[i * 3 + 2] = in[i * 4 + 2];
        }
        if (!platform::writeAll(out.get(), chunk.data(), pixels * 3)) throwFileError("written", file);
    }
}

}  // namespace zendry
