/*
 * Encodes small, predictable pictures into complete image files, so that a test can recompute the
 * samples it expects after decoding. The JPEG, still WebP and AVIF writers take packed 8-bit
 * samples from the caller, while the animated WebP, TIFF and BMP writers draw their own through
 * pattern(). Option structs default to a plain file, and small factories set just the fields a
 * test cares about. JPEG and WebP share one EXIF builder for orientation, whereas AVIF and TIFF
 * carry it in their own fields. PNG bytes come from the platform's own encoder, or are put
 * together chunk by chunk with a local CRC.
 */
#pragma once
// Small writers that make real image files of every kind for the tests, on the same libraries the
// layer reads with. Header-only so that the worker's tests can use them too.

#include <avif/avif.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "tests/helpers/TempFolder.hpp"

namespace zendry::testimages {

using Pixels = std::vector<uint8_t>;
using platform::AlphaKind;
using platform::Bitmap;
using platform::ColourModel;
using platform::ColourSpace;

// Copies raw bytes up to the end-of-stream iterator that the empty braces stand for. A file that
// cannot be opened reads as an empty vector, so callers that need content must check the size.
inline std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content. The stream is flushed and closed on return, so the file can be
// read back at once.
inline void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using TempDir = testsupport::TempFolder;

// A picture with structure (gradients and a corner mark) so that turns and mirrors are visible.
inline Pixels pattern(int w, int h, int comps, uint32_t seed = 1) {
    // Widening w first makes the whole product size_t, so large test images do not overflow int.
    Pixels p(size_t(w) * h * comps);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < comps; ++c) {
                // Channel 0 rises from left to right, channel 1 from top to bottom, and channel 2
                // runs diagonally and moves by 40 per seed. A fourth channel repeats channel 0, so
                // RGBA patterns have alpha from 0 to 255. One- and two-component pictures are the
                // same for every seed. The max keeps pictures one pixel wide or high from dividing
                // by zero.
                int v = (c % 3 == 0) ? x * 255 / std::max(1, w - 1) : (c % 3 == 1) ? y * 255 / std::max(1, h - 1) : (x + y + seed * 40) % 256;
                // The mark breaks the symmetry of the ramps. At 8 × 6 it covers 2 × 1 pixels;
                // below 4 pixels in either direction the quarter rounds to 0 and there is no mark.
                if (x < w / 4 && y < h / 4) v = 255 - v;  // the top-left mark
                p[(size_t(y) * w + x) * comps + c] = static_cast<uint8_t>(v);
            }
    return p;
}

// Makes an 8-bit bitmap and fills it with one block copy. px must therefore hold exactly w * h *
// comps bytes, in the same row layout as the bitmap, since its size alone decides how much is
// copied.
inline Bitmap bitmapOf(int w, int h, int comps, const Pixels& px, AlphaKind alpha,
                       std::optional<ColourSpace> colour = std::nullopt) {
    // Without a given colour space, one or two components count as grey and more as RGB, with no
    // ICC profile attached.
    if (!colour) colour = ColourSpace{comps <= 2 ? ColourModel::grey : ColourModel::rgb, std::nullopt, {}, std::nullopt};
    Bitmap b = Bitmap::make(w, h, comps, 8, alpha, colour);
    std::memcpy(b.pixels.data(), px.data(), px.size());
    return b;
}

// EXIF data with one orientation entry, little-endian, without the "Exif\0\0" prefix.
inline std::vector<uint8_t> exifWithOrientation(int orientation) {
    // Only the low byte of the orientation is filled in, which is enough for 1 to 8 in a
    // little-endian field. The value is not checked, so other numbers go into the file too.
    std::vector<uint8_t> e = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                              static_cast<uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
    return e;
}

// Takes over the profile handle and closes it, so the caller must not use p afterwards.
inline std::vector<uint8_t> iccOf(cmsHPROFILE p, const char* description) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    // Little CMS stores its own copy of the tag, so the text can be freed right away. The tag has
    // to be in place before the size is asked for, because it is part of the saved profile.
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsUInt32Number n = 0;
    // With no buffer this call only reports the size; the second one fills a vector of exactly
    // that length.
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<uint8_t> out(n);
    cmsSaveProfileToMem(p, out.data(), &n);
    cmsCloseProfile(p);
    return out;
}

// An RGB profile with the given primaries and the sRGB tone curve.
inline std::vector<uint8_t> rgbProfile(const char* description, cmsCIExyYTRIPLE primaries, double gamma = 0) {
    cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsToneCurve* curve;
    // The default gamma of 0 selects the sRGB curve; a positive value gives a pure power curve
    // instead.
    if (gamma > 0) {
        curve = cmsBuildGamma(nullptr, gamma);
    } else {
        // Parametric type 4 takes gamma, a, b, c and d: (aX + b)^gamma from d upwards and cX below
        // it. The two pieces meet at X = 0.04045, where both give about 0.0031.
        const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, p);
    }
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    // All three channels point at this one curve, so it is freed once, after the profile has taken
    // its copies.
    cmsFreeToneCurve(curve);
    return iccOf(p, description);
}

// Red and green lie further out than in srgbLikeProfile while blue and the white point are the
// same, so strong reds and greens change visibly when converted to sRGB.
inline std::vector<uint8_t> displayP3Profile() {
    return rgbProfile("Display P3", {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}});
}

// Uses the sRGB primaries and the default sRGB curve under a name of the caller's choice, for
// tests where a profile is present but colours should hardly move.
inline std::vector<uint8_t> srgbLikeProfile(const char* description) {
    return rgbProfile(description, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}});
}

// An unset orientation writes no EXIF segment and an empty icc writes no profile.
struct JpegOptions {
    int quality = 90;
    std::optional<int> orientation;
    std::vector<uint8_t> icc;
    bool adobe = false;  // CMYK written the way Adobe's files store it (inverted)
    bool progressive = false;
};

inline JpegOptions jpegOriented(int o) {
    JpegOptions j;
    j.orientation = o;
    return j;
}
inline JpegOptions jpegTagged(std::vector<uint8_t> icc) {
    JpegOptions j;
    j.icc = std::move(icc);
    return j;
}

// components: 1 grey, 3 RGB, 4 CMYK (ink amounts)
inline std::vector<uint8_t> jpegBytes(int w, int h, int comps, const Pixels& px, JpegOptions o = {}) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be set before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer and may replace it as it grows, so out and size are final only
    // after jpeg_finish_compress. The caller then owns the memory, hence the copy and the free at
    // the end.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = comps;
    c.in_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults are derived from in_color_space, so that must be set first, and every setting
    // after this call overrides a default.
    jpeg_set_defaults(&c);
    if (comps == 4) jpeg_set_colorspace(&c, JCS_CMYK);
    // CMYK files carry the marker whatever the option says; for grey and RGB the option decides.
    // This has to follow jpeg_set_colorspace, which resets the flag.
    c.write_Adobe_marker = o.adobe || comps == 4;
    jpeg_set_quality(&c, o.quality, TRUE);
    if (o.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Markers are accepted only between jpeg_start_compress and the first scanline. The six bytes
    // in front identify the APP1 segment as EXIF.
    if (o.orientation) {
        std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        const std::vector<uint8_t> exif = exifWithOrientation(*o.orientation);
        app1.insert(app1.end(), exif.begin(), exif.end());
        jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    if (!o.icc.empty()) jpeg_write_icc_profile(&c, o.icc.data(), static_cast<unsigned>(o.icc.size()));
    Pixels row(size_t(w) * comps);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. Each row is copied first
    // so that inverting ink leaves the caller's pixels alone: an ink value of 100 is stored as
    // 155.
    while (c.next_scanline < c.image_height) {
        std::memcpy(row.data(), px.data() + size_t(c.next_scanline) * w * comps, row.size());
        if (comps == 4)  // libjpeg with an Adobe marker stores ink inverted
            for (auto& v : row) v = static_cast<uint8_t>(255 - v);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The baseline JPEG with the scan parameters Ss, Se and Ah/Al of its first SOS all zero, as many phone
// cameras write them: libjpeg warns "Invalid SOS parameters for sequential JPEG" and decodes it as before.
inline std::vector<uint8_t> withUnusedScanParameters(std::vector<uint8_t> b) {
    // Starts behind the two-byte SOI and hops from segment to segment. The big-endian length
    // counts its own two bytes but not the marker's, so a segment at 2 with length 16 is followed
    // by one at 20.
    for (size_t at = 2; at + 4 < b.size();) {
        const size_t length = (size_t(b[at + 2]) << 8) | b[at + 3];
        if (b[at + 1] == 0xDA) {
            // The component count is followed by two bytes per component, and the three parameters
            // come next: at + 11 for three components, at + 7 for one. Checked access throws if
            // the data ends too early.
            const size_t parameters = at + 5 + 2 * size_t(b[at + 4]);
            for (size_t i = 0; i < 3; ++i) b.at(parameters + i) = 0;
            return b;
        }
        at += 2 + length;
    }
    throw std::runtime_error("no SOS");
}

inline std::vector<uint8_t> pngBytes(const Bitmap& b) {
    // mkstemp writes the final name into this array, so it cannot be a string literal.
    char name[] = "/tmp/zendry-png-XXXXXX";
    (void)platform::FileDescriptor(mkstemp(name));  // the name is taken; the writer replaces the file
    if (platform::writePNG(b, name) != platform::EncodeStatus::written) throw std::runtime_error("png");
    std::vector<uint8_t> bytes = readFile(name);
    std::filesystem::remove(name);
    return bytes;
}

// The CRC-32 that PNG chunks carry.
inline uint32_t crc32(uint32_t, const uint8_t* data, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= data[i];
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
}

// Inserts a chunk right after IHDR (where acTL, cICP and eXIf may all stand).
inline std::vector<uint8_t> withChunk(std::vector<uint8_t> png, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk;
    const uint32_t n = static_cast<uint32_t>(data.size());
    chunk.insert(chunk.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, so it starts four bytes in.
    uint32_t crc = crc32(0, chunk.data() + 4, 4 + data.size());
    chunk.insert(chunk.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    // The signature takes 8 bytes and IHDR 25: 4 for length, 4 for type, 13 of data and 4 for the
    // CRC. The new chunk therefore starts at offset 33.
    png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());
    return png;
}

// PNG stores its integers most significant byte first: 258 becomes 0, 0, 1, 2.
inline std::vector<uint8_t> be32bytes(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// A PNG that declares any size, with a valid header and a few bytes of data: costs nothing to make.
inline std::vector<uint8_t> pngDeclaring(uint32_t w, uint32_t h) {
    std::vector<uint8_t> ihdr = be32bytes(w);
    const std::vector<uint8_t> hh = be32bytes(h);
    ihdr.insert(ihdr.end(), hh.begin(), hh.end());
    // Bit depth 8 and colour type 2, which is RGB, then the default compression and filter methods
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto add = [&](const char* type, const std::vector<uint8_t>& data) {
        const std::vector<uint8_t> n = be32bytes(static_cast<uint32_t>(data.size()));
        png.insert(png.end(), n.begin(), n.end());
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        const std::vector<uint8_t> crc = be32bytes(static_cast<uint32_t>(crc32(0, body.data(), body.size())));
        png.insert(png.end(), crc.begin(), crc.end());
    };
    add("IHDR", ihdr);
    // The same nine bytes are used for every declared size, so the file suits tests of dimensions
    // and limits, not tests that need its pixels.
    add("IDAT", {0x78, 0x9c, 0x63, 0, 0, 0, 1, 0, 1});
    add("IEND", {});
    return png;
}

struct WebpOptions {
    bool lossless = true;
    std::optional<int> orientation;
    std::vector<uint8_t> icc;
};

inline WebpOptions webpOriented(int o) {
    WebpOptions w;
    w.orientation = o;
    return w;
}
inline WebpOptions webpTagged(std::vector<uint8_t> icc) {
    WebpOptions w;
    w.icc = std::move(icc);
    return w;
}

// The input always has four channels, even for an opaque picture. Metadata is added in a second
// step, by wrapping the finished file in a mux.
inline std::vector<uint8_t> webpBytes(int w, int h, const Pixels& rgba, WebpOptions o = {}) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = o.lossless ? 1 : 0;
    config.exact = 1;  // keep the colours under transparent pixels
    // In lossless mode this sets the compression effort; only in lossy mode does it affect the
    // picture.
    config.quality = 90;
    WebPPicture pic;
    WebPPictureInit(&pic);
    // Must be set before the import, so that the pixels are kept as ARGB and not converted to YUV,
    // which would already lose colour.
    pic.use_argb = 1;
    pic.width = w;
    pic.height = h;
    WebPPictureImportRGBA(&pic, rgba.data(), w * 4);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    WebPEncode(&config, &pic);
    std::vector<uint8_t> bytes(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&pic);
    // Without metadata the encoder's output is returned as it is, in the simple file layout.
    if (!o.orientation && o.icc.empty()) return bytes;
    WebPData image{bytes.data(), bytes.size()};
    WebPMux* mux = WebPMuxCreate(&image, 1);
    std::vector<uint8_t> exif;
    if (o.orientation) {
        exif = exifWithOrientation(*o.orientation);
        WebPData d{exif.data(), exif.size()};
        // The last argument makes the mux copy the data, so d may go out of scope here. WebP takes
        // the EXIF data without the prefix that JPEG needs.
        WebPMuxSetChunk(mux, "EXIF", &d, 1);
    }
    if (!o.icc.empty()) {
        WebPData d{o.icc.data(), o.icc.size()};
        WebPMuxSetChunk(mux, "ICCP", &d, 1);
    }
    WebPData assembled;
    WebPMuxAssemble(mux, &assembled);
    std::vector<uint8_t> result(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return result;
}

inline std::vector<uint8_t> animatedWebp(int w, int h, int frames) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    for (int i = 0; i < frames; ++i) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = w;
        pic.height = h;
        WebPPictureAlloc(&pic);
        // Each frame gets its own seed, which shifts the blue channel and keeps neighbouring
        // frames different.
        const Pixels px = pattern(w, h, 4, i + 1);
        WebPPictureImportRGBA(&pic, px.data(), w * 4);
        WebPAnimEncoderAdd(enc, &pic, i * 100, &config);
        WebPPictureFree(&pic);
    }
    // Frames are added with their start times in milliseconds, so the closing call without a
    // picture gives the last one its duration. Three frames start at 0, 100 and 200 and end at
    // 300.
    WebPAnimEncoderAdd(enc, nullptr, frames * 100, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(enc, &data);
    std::vector<uint8_t> out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return out;
}

struct AvifOptions {
    std::optional<int> irot;   // quarter turns counter-clockwise
    std::optional<int> imir;   // 1 left-right, 0 top-bottom
    std::vector<uint8_t> icc;
    int primaries = 2, transfer = 2, matrix = 6;  // unspecified: an untagged file
    int depth = 8;
    bool grey = false;
};

inline AvifOptions avifTurned(std::optional<int> irot, std::optional<int> imir) {
    AvifOptions a;
    a.irot = irot;
    a.imir = imir;
    return a;
}
inline AvifOptions avifCicp(int primaries, int transfer, int matrix, int depth = 8) {
    AvifOptions a;
    a.primaries = primaries;
    a.transfer = transfer;
    a.matrix = matrix;
    a.depth = depth;
    return a;
}

// Orientation is only recorded as flags beside the picture; the samples are stored unturned, and
// it is up to the reader to apply it.
inline std::vector<uint8_t> avifBytes(int w, int h, const Pixels& rgba, bool alpha, AvifOptions o = {}) {
    avifImage* image = avifImageCreate(w, h, o.depth, o.grey ? AVIF_PIXEL_FORMAT_YUV400 : AVIF_PIXEL_FORMAT_YUV444);
    image->colorPrimaries = static_cast<avifColorPrimaries>(o.primaries);
    image->transferCharacteristics = static_cast<avifTransferCharacteristics>(o.transfer);
    // Matrix and range steer the conversion to YUV further down, so they have to be set before it.
    image->matrixCoefficients = static_cast<avifMatrixCoefficients>(o.matrix);
    image->yuvRange = AVIF_RANGE_FULL;
    if (!o.icc.empty()) avifImageSetProfileICC(image, o.icc.data(), o.icc.size());
    if (o.irot) {
        image->transformFlags |= AVIF_TRANSFORM_IROT;
        image->irot.angle = static_cast<uint8_t>(*o.irot);
    }
    if (o.imir) {
        image->transformFlags |= AVIF_TRANSFORM_IMIR;
        image->imir.mode = static_cast<uint8_t>(*o.imir);
    }
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    // Describes the input, which stays 8-bit whatever depth the file has. libavif scales the
    // samples, so 255 becomes 1023 in a 10-bit file.
    rgb.depth = 8;
    rgb.pixels = const_cast<uint8_t*>(rgba.data());
    rgb.rowBytes = w * 4;
    if (!alpha) rgb.ignoreAlpha = AVIF_TRUE;
    avifImageRGBToYUV(image, &rgb);
    avifEncoder* enc = avifEncoderCreate();
    enc->minQuantizer = enc->maxQuantizer = 10;
    // Alpha is coded losslessly while colour uses a fixed quantizer of 10, so colours need a
    // tolerance when compared.
    enc->minQuantizerAlpha = enc->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    enc->speed = 10;
    avifRWData out = AVIF_DATA_EMPTY;
    const avifResult r = avifEncoderWrite(enc, image, &out);
    std::vector<uint8_t> bytes;
    // A failed encode leaves bytes empty, and the exception is thrown only after the libavif
    // objects have been freed.
    if (r == AVIF_RESULT_OK) bytes.assign(out.data, out.data + out.size);
    avifRWDataFree(&out);
    avifEncoderDestroy(enc);
    avifImageDestroy(image);
    if (bytes.empty()) throw std::runtime_error("avif encode");
    return bytes;
}

// A default page is 8 × 6 in 8-bit RGB. When alpha is set, samples must count it too, so RGBA
// needs 4.
struct TiffPage {
    TiffPage() = default;
    TiffPage(int w_, int h_, int samples_ = 3, int bits_ = 8, int photometric_ = PHOTOMETRIC_RGB, std::optional<int> o = std::nullopt)
        : w(w_), h(h_), samples(samples_), bits(bits_), photometric(photometric_), orientation(o) {}
    int w = 8, h = 6;
    int samples = 3;
    int bits = 8;
    int photometric = PHOTOMETRIC_RGB;
    std::optional<int> orientation;
    bool alpha = false;
};

inline void writeTiff(const std::filesystem::path& path, const std::vector<TiffPage>& pages) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    for (const TiffPage& p : pages) {
        // Every page starts with an empty directory, so all tags are set again for each one,
        // before its first scanline.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.h);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.h);
        if (p.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, *p.orientation);
        if (p.alpha) {
            // Unassociated means straight alpha: the colours are not multiplied by it.
            uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
        }
        const int bpc = p.bits / 8;
        // The pattern is made per byte, not per sample. A 16-bit RGB page asks for 6 components,
        // and each pair of bytes forms one sample.
        const Pixels px = pattern(p.w, p.h, p.samples * bpc);
        for (int y = 0; y < p.h; ++y) TIFFWriteScanline(t, const_cast<uint8_t*>(px.data() + size_t(y) * p.w * p.samples * bpc), y, 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// giflib calls this for each piece of output, with UserData being the vector given to EGifOpen.
// Returning n reports that everything was taken; a smaller number would count as a write error.
inline int gifWrite(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// Frames of w × h with a 4-colour palette; a transparent index makes index 3 see-through.
inline std::vector<uint8_t> gifBytes(int w, int h, int frames, std::optional<int> transparent = std::nullopt) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, w, h, 2, 0, map);
    for (int f = 0; f < frames; ++f) {
        // The control block applies to the image that follows it, so it is written before the
        // image descriptor. A single opaque frame goes without one. The delay of 10 is in
        // hundredths of a second.
        if (transparent || frames > 1) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.DelayTime = 10;
            gcb.TransparentColor = transparent ? *transparent : NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        }
        EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
        std::vector<GifPixelType> line(w);
        for (int y = 0; y < h; ++y) {
            // Diagonal stripes of the four colours move by one index per frame: the top-left pixel
            // is red in frame 0 and green in frame 1.
            for (int x = 0; x < w; ++x) line[x] = static_cast<GifPixelType>((x + y + f) % 4);
            EGifPutLine(gif, line.data(), w);
        }
    }
    // Closing writes the trailer through gifWrite, so out is complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// A 24-bit bottom-up BMP of the pattern.
inline std::vector<uint8_t> bmpBytes(int w, int h) {
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16. The
    // padding keeps the zeros the vector starts with.
    const int stride = (w * 3 + 3) / 4 * 4;
    // The pixels start at 54, after a 14-byte file header and a 40-byte info header.
    const uint32_t size = 54 + stride * h;
    std::vector<uint8_t> b(size, 0);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); };
    b[0] = 'B', b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1;
    b[28] = 24;
    const Pixels px = pattern(w, h, 3);
    // A positive height means that the bottom row comes first, so source row 0 goes to the end of
    // the file. Samples are stored as blue, green, red, so red (c = 0) lands at offset 2 of its
    // pixel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) b[54 + size_t(h - 1 - y) * stride + x * 3 + (2 - c)] = px[(size_t(y) * w + x) * 3 + c];
    return b;
}

}  // namespace zendry::testimages
