/*
 * Sets up libjpeg over memory and turns its fatal errors into false returns: the handler jumps to
 * the setjmp frame of whichever helper is running, so each helper arms the jump again before it
 * calls the library. The colour helpers then choose the output format and correct stored ink.
 */
#include "platform/image/jpeg/JpegDetail.hpp"

#include <cstdlib>

namespace zendry::platform::jpeg {

namespace {

// The cast holds only while `base` is the first member of ErrorManager.
[[noreturn]] void onError(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

// libjpeg merely warns about damaged or truncated data, so such files still decode, with the gaps
// filled in.
void onMessage(j_common_ptr, int) {}

}  // namespace

jpeg_error_mgr* errorsInto(ErrorManager& errors) {
    // This fills in the whole handler table, so the two replacements must come after it.
    jpeg_error_mgr* base = jpeg_std_error(&errors.base);
    base->error_exit = onError;
    base->emit_message = onMessage;
    return base;
}

Decompressor::Decompressor(Bytes b, bool keepApp1) {
    info.err = errorsInto(errors);
    created = start(b, keepApp1);
}

Decompressor::~Decompressor() {
    if (made_) jpeg_destroy_decompress(&info);
}

bool Decompressor::start(Bytes b, bool keepApp1) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);
    // Set only once creation has returned, so the destructor never destroys a half-made struct.
    made_ = true;
    // The bytes aren't copied and must outlive this object; empty input is an error here and
    // leaves `created` false.
    jpeg_mem_src(&info, b.data(), static_cast<unsigned long>(b.size()));
    // Bounds the memory a hostile progressive file can make the library hold.
    info.mem->max_memory_to_use = 1024L * 1024 * 1024;
    if (keepApp1) jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    return true;
}

bool readHeader(Decompressor& d) {
    if (setjmp(d.errors.jump)) return false;
    return jpeg_read_header(&d.info, TRUE) == JPEG_HEADER_OK;
}

bool readICC(Decompressor& d, std::vector<uint8_t>& icc) {
    JOCTET* data = nullptr;
    unsigned int length = 0;
    if (setjmp(d.errors.jump)) return false;
    // The library allocates the joined profile with malloc, and the caller must free it.
    if (jpeg_read_icc_profile(&d.info, &data, &length) && data) {
        icc.assign(data, data + length);
        std::free(data);
    }
    return true;
}

ColourModel modelOf(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_GRAYSCALE:
            return ColourModel::grey;
        case JCS_CMYK:
        case JCS_YCCK:
            return ColourModel::cmyk;
        default:
            return ColourModel::rgb;
    }
}

// Call between readHeader, which sets its own default, and the start. YCCK comes out as CMYK.
int requestOutput(jpeg_decompress_struct& info, ColourModel model) {
    if (model == ColourModel::grey) {
        info.out_color_space = JCS_GRAYSCALE;
        return 1;
    }
    if (model == ColourModel::cmyk) {
        info.out_color_space = JCS_CMYK;
        return 4;
    }
    info.out_color_space = JCS_RGB;
    return 3;
}

bool storesInvertedInk(const jpeg_decompress_struct& info, ColourModel model) {
    return model == ColourModel::cmyk && info.saw_Adobe_marker;
}

void invertSamples(Bitmap& bitmap) {
    uint8_t* p = bitmap.pixels.data();
    for (size_t i = 0; i < bitmap.pixels.size(); ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
}

}  // namespace zendry::platform::jpeg
