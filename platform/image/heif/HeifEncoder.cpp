/*
 * Writes an 8-bit grey or RGB bitmap, with or without straight alpha, as an HEVC-coded HEIC file.
 * The pixels are copied into a libheif image, interleaved for colour and in separate planes for
 * grey, then tagged with the ICC profile and encoded in memory. The output file is created only
 * after that, so a failed encode leaves nothing on disk, and a failed write removes the file.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/image/ImageEncoding.hpp"
#include "platform/process/NewFile.hpp"
#include "platform/image/heif/HeifDetail.hpp"

namespace zendry::platform {

// encoderUnavailable is returned only when libheif gives no context or no HEVC encoder; unsuitable
// bitmaps and later errors give failed.
EncodeStatus writeHEIC(const Bitmap& b, const std::filesystem::path& path, double quality, bool lossless) {
    if (b.width < 1 || b.height < 1 || b.bitsPerComponent != 8 || b.isFloat) return EncodeStatus::failed;
    const bool alpha = b.hasAlpha();
    // Components without alpha: RGBA gives 4 - 1 = 3 and grey with alpha 2 - 1 = 1. Four
    // components marked as having no alpha give 4 and are refused.
    const int colour = b.components - (b.alpha == AlphaKind::none ? 0 : 1);
    if ((colour != 1 && colour != 3) || b.alpha == AlphaKind::premultiplied || b.alpha == AlphaKind::alphaOnly)
        return EncodeStatus::failed;

    heif::Context context(heif_context_alloc());
    if (!context) return EncodeStatus::encoderUnavailable;
    heif_encoder* e = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &e).code != heif_error_Ok || !e)
        return EncodeStatus::encoderUnavailable;
    heif::Encoder encoder(e);
    // Maps 0 to 1 onto libheif's 0 to 100: 0.8 becomes 80, and 1.7 is held to 100.
    heif_encoder_set_lossy_quality(encoder.get(), static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    // libheif codes the alpha plane with the colour's settings, so lossless alpha means a lossless encoder.
    if (lossless && heif_encoder_set_lossless(encoder.get(), 1).code != heif_error_Ok) return EncodeStatus::failed;

    heif_image* raw = nullptr;
    heif::Image image;
    if (colour == 3) {
        const heif_chroma chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
        if (heif_image_create(b.width, b.height, heif_colorspace_RGB, chroma, &raw).code != heif_error_Ok)
            return EncodeStatus::failed;
        // The image owns the picture from here on; raw stays as a plain pointer to it for the
        // calls below.
        image.reset(raw);
        if (heif_image_add_plane(raw, heif_channel_interleaved, b.width, b.height, 8).code != heif_error_Ok)
            return EncodeStatus::failed;
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
        const int outBpp = alpha ? 4 : 3;
        for (int y = 0; y < b.height; ++y) {
            const uint8_t* in = b.row(y);
            // libheif chooses the stride, which may be longer than the pixels of a row, so each
            // row starts from it.
            uint8_t* out = plane + size_t(y) * stride;
            for (int x = 0; x < b.width; ++x) std::memcpy(out + size_t(x) * outBpp, in + size_t(x) * b.components, outBpp);
        }
    } else {
        if (heif_image_create(b.width, b.height, heif_colorspace_monochrome, heif_chroma_monochrome, &raw).code !=
            heif_error_Ok)
            return EncodeStatus::failed;
        image.reset(raw);
        if (heif_image_add_plane(raw, heif_channel_Y, b.width, b.height, 8).code != heif_error_Ok) return EncodeStatus::failed;
        // Grey has no interleaved layout with alpha here, so alpha gets a plane of its own with
        // its own stride.
        if (alpha && heif_image_add_plane(raw, heif_channel_Alpha, b.width, b.height, 8).code != heif_error_Ok)
            return EncodeStatus::failed;
        int yStride = 0;
        int aStride = 0;
        uint8_t* yPlane = heif_image_get_plane(raw, heif_channel_Y, &yStride);
        uint8_t* aPlane = alpha ? heif_image_get_plane(raw, heif_channel_Alpha, &aStride) : nullptr;
        for (int y = 0; y < b.height; ++y) {
            const uint8_t* in = b.row(y);
            for (int x = 0; x < b.width; ++x) {
                // Splits the interleaved samples: with alpha, pixel 3 takes its grey from byte 6
                // and its alpha from byte 7.
                yPlane[size_t(y) * yStride + x] = in[size_t(x) * b.components];
                if (aPlane) aPlane[size_t(y) * aStride + x] = in[size_t(x) * b.components + 1];
            }
        }
    }
    // A bitmap without a colour space, or with an empty ICC profile, is encoded without one.
    if (b.colour && !b.colour->icc.empty())
        heif_image_set_raw_color_profile(raw, "prof", b.colour->icc.data(), b.colour->icc.size());

    if (heif_context_encode_image(context.get(), raw, encoder.get(), nullptr, nullptr).code != heif_error_Ok)
        return EncodeStatus::failed;
    // libheif's own file writer does not report a stream that failed; this one does.
    FILE* file = createNewStream(path);
    if (!file) return EncodeStatus::failed;
    // The last argument of heif_context_write arrives here as user. A short fwrite becomes an
    // error, which makes heif_context_write fail.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           auto* f = static_cast<FILE*>(user);
                           if (std::fwrite(data, 1, size, f) != size)
                               return heif_error{heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write"};
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    bool ok = heif_context_write(context.get(), &writer, file).code == heif_error_Ok;
    // Buffered data may fail to reach the disk only at the flush or the close, so both results
    // count. Each call stands left of the &&, so it runs even after an earlier failure and the
    // stream is closed in every case.
    ok = (std::fflush(file) == 0) && ok;
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) {
        std::error_code ec;
        // The error_code form does not throw; if removal fails too, the caller still gets failed.
        std::filesystem::remove(path, ec);
        return EncodeStatus::failed;
    }
    return EncodeStatus::written;
}

}  // namespace zendry::platform
