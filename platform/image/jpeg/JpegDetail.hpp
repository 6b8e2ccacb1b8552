#pragma once
// libjpeg handles shared by the JPEG reader, the crop reader and the gain-map writer; never leaves the
// image layer.

#include <cstdio>  // jpeglib.h needs FILE declared first

#include <csetjmp>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageFormatTable.hpp"

namespace zendry::platform::jpeg {

// libjpeg reports errors by longjmp: every libjpeg call is made inside a small setjmp frame that
// holds no C++ object, so nothing with a destructor is skipped.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// The manager, set up to jump on an error and to drop warnings; for a struct's `err`.
jpeg_error_mgr* errorsInto(ErrorManager& errors);

// Owns a decompressor over a file held in memory, under the layer's memory bound. APP2 (ICC) is
// always kept; APP1 (Exif and XMP) only when asked.
class Decompressor {
public:
    Decompressor(Bytes b, bool keepApp1);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct info{};
    ErrorManager errors{};
    bool created = false;  // made and given its source: ready to read

private:
    bool start(Bytes b, bool keepApp1);
    bool made_ = false;  // destroyed with this object even when a later step failed
};

// jpeg_read_header in its own frame; false on an error or a file with no image.
bool readHeader(Decompressor& d);
// The embedded ICC profile into `icc` (left empty when there is none); false on a libjpeg error.
bool readICC(Decompressor& d, std::vector<uint8_t>& icc);

// The bitmap's colour model for the file's colour space: grey, CMYK (YCCK too) or else RGB.
ColourModel modelOf(J_COLOR_SPACE space);
// Asks libjpeg for samples of that model; the number of components each pixel will have.
int requestOutput(jpeg_decompress_struct& info, ColourModel model);
// Adobe's CMYK JPEGs store ink inverted: true when the decoded samples must be turned into ink amounts.
bool storesInvertedInk(const jpeg_decompress_struct& info, ColourModel model);
// Turns every sample s into 255 - s.
void invertSamples(Bitmap& bitmap);

}  // namespace zendry::platform::jpeg
