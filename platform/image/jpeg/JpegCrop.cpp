// Crops of a JPEG without decoding the whole picture: libjpeg-turbo skips the rows above the
// rectangle, decodes only the iMCU columns that hold it, and stops after its last row.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "platform/image/CropDetail.hpp"

namespace zendry::platform {

namespace {

struct CropErrors {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void cropError(j_common_ptr cinfo) { longjmp(reinterpret_cast<CropErrors*>(cinfo->err)->jump, 1); }
void cropMessage(j_common_ptr, int) {}

// Every libjpeg call runs in a setjmp frame that holds no C++ object.
class CropReader {
public:
    explicit CropReader(Bytes b) {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = cropError;
        errors.base.emit_message = cropMessage;
        if (setjmp(errors.jump)) return;
        jpeg_create_decompress(&info);
        created = true;
        jpeg_mem_src(&info, b.data(), static_cast<unsigned long>(b.size()));
        info.mem->max_memory_to_use = 1024L * 1024 * 1024;
        jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    }
    ~CropReader() {
        if (created) jpeg_destroy_decompress(&info);
    }
    CropReader(const CropReader&) = delete;
    CropReader& operator=(const CropReader&) = delete;

    bool readHeader() {
        if (setjmp(errors.jump)) return false;
        return jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    }
    bool readICC(std::vector<uint8_t>& icc) {
        JOCTET* data = nullptr;
        unsigned int length = 0;
        if (setjmp(errors.jump)) return false;
        if (jpeg_read_icc_profile(&info, &data, &length) && data) {
            icc.assign(data, data + length);
            std::free(data);
        }
        return true;
    }
    bool start(JDIMENSION* x, JDIMENSION* width, JDIMENSION skip) {
        if (setjmp(errors.jump)) return false;
        if (!jpeg_start_decompress(&info)) return false;
        jpeg_crop_scanline(&info, x, width);
        return skip == 0 || jpeg_skip_scanlines(&info, skip) == skip;
    }
    bool readRow(uint8_t* row) {
        if (setjmp(errors.jump)) return false;
        JSAMPROW r = row;
        return jpeg_read_scanlines(&info, &r, 1) == 1;
    }

    jpeg_decompress_struct info{};
    CropErrors errors{};
    bool created = false;
};

}  // namespace

std::optional<Bitmap> detail::cropJpeg(Bytes bytes, PixelRect rect) {
    CropReader d(bytes);
    if (!d.created || !d.readHeader()) return std::nullopt;
    if (static_cast<int64_t>(rect.x) + rect.width > d.info.image_width ||
        static_cast<int64_t>(rect.y) + rect.height > d.info.image_height)
        return std::nullopt;
    ColourSpace colour;
    int components = 3;
    switch (d.info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            colour.model = ColourModel::grey;
            d.info.out_color_space = JCS_GRAYSCALE;
            components = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            colour.model = ColourModel::cmyk;
            d.info.out_color_space = JCS_CMYK;
            components = 4;
            break;
        default:
            d.info.out_color_space = JCS_RGB;
            break;
    }
    if (!d.readICC(colour.icc)) return std::nullopt;
    const bool invertedInk = colour.model == ColourModel::cmyk && d.info.saw_Adobe_marker;
    // Smoothed chroma upsampling reads the neighbouring samples, which a crop that ends right at
    // the rectangle would not have: one iMCU more on every side keeps every pixel as the whole
    // picture's decode has it.
    const int marginX = d.info.max_h_samp_factor * DCTSIZE, marginY = d.info.max_v_samp_factor * DCTSIZE;
    const int firstRow = std::max(0, rect.y - marginY);
    const int left = std::max(0, rect.x - marginX);
    const int right = static_cast<int>(std::min<int64_t>(int64_t(rect.x) + rect.width + marginX, d.info.image_width));
    JDIMENSION x = static_cast<JDIMENSION>(left), width = static_cast<JDIMENSION>(right - left);
    if (!d.start(&x, &width, static_cast<JDIMENSION>(firstRow)) || d.info.output_components != components)
        return std::nullopt;
    // The decoded columns start at the iMCU boundary at or left of the asked one.
    const size_t skipBytes = static_cast<size_t>(rect.x - static_cast<int>(x)) * components;
    const size_t rowBytes = static_cast<size_t>(rect.width) * components;
    if (static_cast<int>(x) > rect.x || skipBytes + rowBytes > static_cast<size_t>(d.info.output_width) * components)
        return std::nullopt;
    Bitmap out = Bitmap::make(rect.width, rect.height, components, 8, AlphaKind::none, colour);
    std::vector<uint8_t> line(static_cast<size_t>(d.info.output_width) * components);
    for (int y = firstRow; y < rect.y + rect.height; ++y) {
        if (!d.readRow(line.data())) return std::nullopt;
        if (y >= rect.y) std::memcpy(out.row(y - rect.y), line.data() + skipBytes, rowBytes);
    }
    // Adobe's CMYK JPEGs store ink inverted; the bitmap holds ink amounts, as the full decode does.
    if (invertedInk) {
        uint8_t* p = out.pixels.data();
        for (size_t i = 0; i < out.pixels.size(); ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
    }
    return out;
}

}  // namespace zendry::platform
