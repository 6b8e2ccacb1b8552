#include "platform/image/JpegWarnings.hpp"

#include <vector>

#include "platform/image/ImageSource.hpp"
#include "platform/image/jpeg/JpegDetail.hpp"

#include <jerror.h>  // the message codes, after jpeglib.h

namespace zendry::platform {

namespace {

using jpeg::Decompressor;

// What the decode has seen; reached from libjpeg's callbacks through the decompressor's client data.
struct Watch {
    std::chrono::steady_clock::time_point deadline;
    bool damaged = false;
};

constexpr int kScanLimit = 500;

// Quirks of the markers that change no coefficient: scan parameters a sequential file does not use, an unknown
// JFIF revision or Adobe transform, and stray bytes between markers before the first scan. Stray bytes once
// a scan has begun mean that its data did not end where it should.
bool isHarmless(const jpeg_decompress_struct& info, int code) {
    if (code == JWRN_NOT_SEQUENTIAL || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return true;
    return code == JWRN_EXTRANEOUS_DATA && info.input_scan_number == 0;
}

// Warnings come with level -1; trace messages (0 and up) say nothing about the data.
void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0 || isHarmless(*reinterpret_cast<j_decompress_ptr>(cinfo), cinfo->err->msg_code)) return;
    static_cast<Watch*>(cinfo->client_data)->damaged = true;
    // The verdict is known: the rest of the file is not read.
    longjmp(reinterpret_cast<jpeg::ErrorManager*>(cinfo->err)->jump, 1);
}

void onProgress(j_common_ptr cinfo) {
    const auto* watch = static_cast<const Watch*>(cinfo->client_data);
    const auto* info = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (info->input_scan_number > kScanLimit || std::chrono::steady_clock::now() > watch->deadline)
        longjmp(reinterpret_cast<jpeg::ErrorManager*>(cinfo->err)->jump, 1);
}

// Every line at an eighth of the size: the entropy decoder still reads every coefficient, and with it every
// marker, while the transforms have next to nothing to do.
bool decodeAll(Decompressor& d, std::vector<JSAMPLE>& row) {
    if (setjmp(d.errors.jump)) return false;
    if (!jpeg_start_decompress(&d.info)) return false;
    row.resize(static_cast<size_t>(d.info.output_width) * static_cast<size_t>(d.info.output_components));
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW r = row.data();
        if (jpeg_read_scanlines(&d.info, &r, 1) != 1) return false;
    }
    return jpeg_finish_decompress(&d.info) == TRUE;
}

}  // namespace

bool jpegDecodesWhole(std::span<const uint8_t> bytes, std::chrono::steady_clock::time_point deadline) {
    Decompressor d(bytes, false);
    if (!d.created) return false;
    Watch watch{deadline};
    jpeg_progress_mgr progress{};
    progress.progress_monitor = onProgress;
    d.info.client_data = &watch;
    d.info.progress = &progress;
    d.errors.base.emit_message = onMessage;
    if (!jpeg::readHeader(d) || !decodableSize(d.info.image_width, d.info.image_height)) return false;
    d.info.scale_num = 1;
    d.info.scale_denom = 8;
    d.info.dct_method = JDCT_IFAST;
    d.info.do_fancy_upsampling = FALSE;
    d.info.do_block_smoothing = FALSE;
    std::vector<JSAMPLE> row;
    return decodeAll(d, row) && !watch.damaged;
}

bool jpegFileDecodesWhole(const std::filesystem::path& file, std::chrono::steady_clock::time_point deadline) {
    const std::optional<ImageSource> source = ImageSource::open(file);
    return source && jpegDecodesWhole(source->bytes(), deadline);
}

}  // namespace zendry::platform
