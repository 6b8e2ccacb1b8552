#pragma once
// libpng handles shared by the PNG reader and writer; never leaves this folder.

#include <png.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ColourSpace.hpp"
#include "platform/image/ImageFormatTable.hpp"
#include "platform/image/PngFollower.hpp"

namespace zendry::platform::png {

// libpng reports errors by longjmp: the handler records the message, and every libpng call is
// made inside a small setjmp frame that holds no C++ object, so nothing with a destructor is skipped.
struct ErrorSink {
    std::string message;
    int error = 0;  // errno when libpng gave up, which tells a failed write's cause
};

void onError(png_structp png, png_const_charp message);
void onWarning(png_structp png, png_const_charp message);

// Owns a read or write struct and its info struct.
class ReadHandle {
public:
    ReadHandle();
    ~ReadHandle();
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ErrorSink sink;
};

class WriteHandle {
public:
    WriteHandle();
    ~WriteHandle();
    WriteHandle(const WriteHandle&) = delete;
    WriteHandle& operator=(const WriteHandle&) = delete;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ErrorSink sink;
};

// Reading a PNG held in memory, under the layer's size and chunk limits.
struct MemoryReader {
    Bytes bytes;
    size_t at = 0;
};
void readFromMemory(png_structp png, png_bytep out, size_t n);
void setReadLimits(png_structp png);
// png_read_info and png_read_update_info in their own setjmp frames; false on a libpng error.
bool readInfo(ReadHandle& h);
bool readTransformed(ReadHandle& h);
// Reads the header of the PNG in `reader` (which must outlive the reading), under those limits.
bool startReading(ReadHandle& h, MemoryReader& reader);

// After readInfo: the ICC profile the file carries, else whether it has an sRGB chunk.
struct StoredProfile {
    std::vector<uint8_t> icc;
    bool sRGB = false;
};
StoredProfile storedProfile(ReadHandle& h);

// The chunks libpng 1.6.39 does not interpret for us, found by walking the chunk list.
struct ChunkFacts {
    bool haveHeader = false;
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    std::optional<uint32_t> animationFrames;  // acTL before the first IDAT
    std::optional<Cicp> cicp;
    std::optional<int> orientation;           // eXIf
};
ChunkFacts walkChunks(Bytes b);

// After readInfo: asks for 8- or 16-bit samples (palettes and small greys expanded, tRNS as alpha,
// 16-bit in native order) and answers the file's colour space: its ICC profile, else the sRGB
// chunk's, with the cICP chunk's code points.
ColourSpace requestSamples(ReadHandle& h, const std::optional<Cicp>& cicp);

// Follows a decode row by row: `rowsRead` is told how many rows of the bitmap are in as they come, and
// `settled` is called before that bitmap is moved or goes, whichever way the decode ends.
struct RowWatch {
    RowsRead rowsRead;
    std::function<void()> settled;
};

// After readInfo: the image as the decoder gives it, read from wherever the handle reads; `chunks` are
// the file's own (its size and cICP). With `watch`, a non-interlaced image is followed row by row.
std::optional<Bitmap> decodeRows(ReadHandle& h, const ChunkFacts& chunks, const RowWatch* watch = nullptr);

}  // namespace zendry::platform::png
