// Crops of a JPEG without decoding the whole picture: libjpeg-turbo skips the rows above the
// rectangle, decodes only the iMCU columns that hold it, and stops after its last row.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/image/CropDetail.hpp"
#include "platform/image/jpeg/JpegDetail.hpp"

namespace zendry::platform {

namespace {

using jpeg::Decompressor;

bool start(Decompressor& d, JDIMENSION* x, JDIMENSION* width, JDIMENSION skip) {
    if (setjmp(d.errors.jump)) return false;
    if (!jpeg_start_decompress(&d.info)) return false;
    jpeg_crop_scanline(&d.info, x, width);
    return skip == 0 || jpeg_skip_scanlines(&d.info, skip) == skip;
}

bool readRow(Decompressor& d, uint8_t* row) {
    if (setjmp(d.errors.jump)) return false;
    JSAMPROW r = row;
    return jpeg_read_scanlines(&d.info, &r, 1) == 1;
}

}  // namespace

std::optional<Bitmap> detail::cropJpeg(Bytes bytes, PixelRect rect) {
    Decompressor d(bytes, false);
    if (!d.created || !jpeg::readHeader(d)) return std::nullopt;
    if (static_cast<int64_t>(rect.x) + rect.width > d.info.image_width ||
        static_cast<int64_t>(rect.y) + rect.height > d.info.image_height)
        return std::nullopt;
    ColourSpace colour;
    colour.model = jpeg::modelOf(d.info.jpeg_color_space);
    const int components = jpeg::requestOutput(d.info, colour.model);
    if (!jpeg::readICC(d, colour.icc)) return std::nullopt;
    const bool invertedInk = jpeg::storesInvertedInk(d.info, colour.model);
    // Smoothed chroma upsampling reads the neighbouring samples, which a crop that ends right at
    // the rectangle would not have: one iMCU more on every side keeps every pixel as the whole
    // picture's decode has it.
    const int marginX = d.info.max_h_samp_factor * DCTSIZE, marginY = d.info.max_v_samp_factor * DCTSIZE;
    const int firstRow = std::max(0, rect.y - marginY);
    const int left = std::max(0, rect.x - marginX);
    const int right = static_cast<int>(std::min<int64_t>(int64_t(rect.x) + rect.width + marginX, d.info.image_width));
    JDIMENSION x = static_cast<JDIMENSION>(left), width = static_cast<JDIMENSION>(right - left);
    if (!start(d, &x, &width, static_cast<JDIMENSION>(firstRow)) || d.info.output_components != components)
        return std::nullopt;
    // The decoded columns start at the iMCU boundary at or left of the asked one.
    const size_t skipBytes = static_cast<size_t>(rect.x - static_cast<int>(x)) * components;
    const size_t rowBytes = static_cast<size_t>(rect.width) * components;
    if (static_cast<int>(x) > rect.x || skipBytes + rowBytes > static_cast<size_t>(d.info.output_width) * components)
        return std::nullopt;
    Bitmap out = Bitmap::make(rect.width, rect.height, components, 8, AlphaKind::none, colour);
    std::vector<uint8_t> line(static_cast<size_t>(d.info.output_width) * components);
    for (int y = firstRow; y < rect.y + rect.height; ++y) {
        if (!readRow(d, line.data())) return std::nullopt;
        if (y >= rect.y) std::memcpy(out.row(y - rect.y), line.data() + skipBytes, rowBytes);
    }
    // The bitmap holds ink amounts, as the full decode does.
    if (invertedInk) jpeg::invertSamples(out);
    return out;
}

}  // namespace zendry::platform
