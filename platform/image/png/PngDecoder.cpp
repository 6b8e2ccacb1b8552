/*
 * Decodes PNGs from memory and supplies the libpng handles, limits and error handling they need. A
 * file is looked at twice: walkChunks gathers facts straight from the bytes, then libpng reads the
 * header and pixels. The order for pixels is startReading, requestSamples, readTransformed, then
 * the rows, because libpng reports the output layout only after the requested transformations are
 * applied. Errors jump to the nearest small setjmp helper and come back as false, with the message
 * kept in the handle's sink.
 */
#include <cerrno>
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/image/Exif.hpp"
#include "platform/image/ImageFormatTable.hpp"
#include "platform/image/png/PngDetail.hpp"

namespace zendry::platform {

namespace png {

void onError(png_structp p, png_const_charp message) {
    // Taken first, since storing the message may allocate and change errno.
    const int error = errno;
    if (auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(p))) {
        sink->message = message ? message : "";
        sink->error = error;
    }
    png_longjmp(p, 1);
}

void onWarning(png_structp, png_const_charp) {}

// A failed creation leaves `png` or `info` null. `info` is made only when `png` exists, so
// startReading needs to test `info` alone.
ReadHandle::ReadHandle() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (png) info = png_create_info_struct(png);
}

ReadHandle::~ReadHandle() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
}

WriteHandle::WriteHandle() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (png) info = png_create_info_struct(png);
}

WriteHandle::~WriteHandle() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
}

void readFromMemory(png_structp p, png_bytep out, size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
    // `at` never exceeds the size, so the subtraction cannot wrap. png_error doesn't return, so a
    // short read copies nothing.
    if (n > r->bytes.size() - r->at) png_error(p, "Read past end of data");
    std::memcpy(out, r->bytes.data() + r->at, n);
    r->at += n;
}

// Must run before the header is read: a side above kMaxSide then fails in png_read_info, before a
// bitmap is made. The other two limits bound how many ancillary chunks are kept and how much
// memory one may take.
void setReadLimits(png_structp p) {
    png_set_user_limits(p, static_cast<png_uint_32>(kMaxSide), static_cast<png_uint_32>(kMaxSide));
    png_set_chunk_cache_max(p, 1000);
    png_set_chunk_malloc_max(p, 64u * 1024 * 1024);
}

bool readInfo(ReadHandle& h) {
    if (setjmp(png_jmpbuf(h.png))) return false;
    png_read_info(h.png, h.info);
    return true;
}

// Ends the set-up: transformations must be requested before this call, and the channel, depth and
// row-size queries describe the output only after it.
bool readTransformed(ReadHandle& h) {
    if (setjmp(png_jmpbuf(h.png))) return false;
    png_read_update_info(h.png, h.info);
    return true;
}

namespace {

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

}  // namespace

// Collects header fields and colour, animation and orientation facts without libpng and without
// checking CRCs. A chunk that runs past the end stops the walk, and what was found before it is
// kept. Because the walk continues to IEND, an eXIf chunk after the image data is found too.
ChunkFacts walkChunks(Bytes b) {
    ChunkFacts f;
    // Skips the 8-byte signature, whose content isn't tested here.
    size_t at = 8;
    bool seenData = false;
    while (at + 12 <= b.size()) {
        const uint32_t length = be32(b.data() + at);
        // PNG lengths stop at 2^31 - 1. The sum is made in 64 bits so that a huge length cannot
        // wrap past the size check.
        if (length > 0x7FFFFFFFu || at + 12 + uint64_t(length) > b.size()) break;
        const uint8_t* type = b.data() + at + 4;
        const uint8_t* data = b.data() + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13 && !f.haveHeader) {
            f.haveHeader = true;
            f.width = be32(data);
            f.height = be32(data + 4);
            f.bitDepth = data[8];
            f.colourType = data[9];
        } else if (std::memcmp(type, "acTL", 4) == 0 && length >= 8 && !seenData) {
            // The frame count is accepted only before the first IDAT, where an animated PNG must
            // declare it.
            f.animationFrames = be32(data);
        } else if (std::memcmp(type, "cICP", 4) == 0 && length >= 4) {
            f.cicp = Cicp{data[0], data[1], data[2], data[3] != 0};
        } else if (std::memcmp(type, "eXIf", 4) == 0) {
            f.orientation = exifOrientation({data, length});
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            seenData = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        // Twelve bytes are the length, type and CRC: a 13-byte IHDR at 8 puts the next chunk at 8
        // + 12 + 13 = 33.
        at += 12 + uint64_t(length);
    }
    return f;
}

// libpng keeps the address of `reader`, so it must stay alive and in place until the last row is
// read through `h`.
bool startReading(ReadHandle& h, MemoryReader& reader) {
    if (!h.info) return false;
    png_set_read_fn(h.png, &reader, readFromMemory);
    setReadLimits(h.png);
    return readInfo(h);
}

StoredProfile storedProfile(ReadHandle& h) {
    StoredProfile stored;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep data = nullptr;
    png_uint_32 length = 0;
    int intent = 0;
    // The profile is copied because libpng owns the data. An ICC profile takes precedence, and
    // `sRGB` then stays false even if that chunk is present.
    if (png_get_iCCP(h.png, h.info, &name, &compression, &data, &length) && data && length > 0) {
        stored.icc.assign(data, data + length);
    } else {
        stored.sRGB = png_get_sRGB(h.png, h.info, &intent) != 0;
    }
    return stored;
}

// Requests 8-bit or native-order 16-bit samples and describes their colours. It must run after the
// header is read and before readTransformed. Palette files are expanded to RGB, while the colour
// space still records them as indexed.
ColourSpace requestSamples(ReadHandle& h, const std::optional<Cicp>& cicp) {
    const int ct = png_get_color_type(h.png, h.info);
    const int depth = png_get_bit_depth(h.png, h.info);
    ColourSpace colour;
    colour.model = (ct & PNG_COLOR_MASK_COLOR) ? ColourModel::rgb : ColourModel::grey;
    if (ct == PNG_COLOR_TYPE_PALETTE) {
        colour.model = ColourModel::indexed;
        colour.base = ColourModel::rgb;
        png_set_palette_to_rgb(h.png);
    }
    if (ct == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(h.png);
    // Transparency stored as a palette table or a single key colour becomes a real channel: RGB
    // goes from 3 channels to 4 and grey from 1 to 2, which is how callers detect alpha.
    if (png_get_valid(h.png, h.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(h.png);
    if (depth == 16) png_set_swap(h.png);  // native order on this little-endian machine

    // The sRGB chunk holds no profile, so the built-in one stands in for it. With neither, `icc`
    // stays empty; the cICP values are passed on in all cases.
    StoredProfile stored = storedProfile(h);
    if (!stored.icc.empty()) {
        colour.icc = std::move(stored.icc);
    } else if (stored.sRGB) {
        colour.icc = ColourSpace::sRGBProfileData();
    }
    colour.cicp = cicp;
    return colour;
}

namespace {

bool readRows(ReadHandle& h, png_bytepp rows) {
    if (setjmp(png_jmpbuf(h.png))) return false;
    png_read_image(h.png, rows);
    return true;
}

// Rows [first, end) of a non-interlaced image, read one at a time as png_read_image reads them.
bool readRowRange(ReadHandle& h, Bitmap& b, int first, int end) {
    if (setjmp(png_jmpbuf(h.png))) return false;
    for (int y = first; y < end; ++y) png_read_row(h.png, b.row(y), nullptr);
    return true;
}

}  // namespace

// Expects a handle that startReading has prepared and that has had no rows read, with `chunks`
// from the same file. `watch` may be null.
std::optional<Bitmap> decodeRows(ReadHandle& h, const ChunkFacts& chunks, const RowWatch* watch) {
    if (!chunks.haveHeader || !decodableSize(chunks.width, chunks.height)) return std::nullopt;
    const ColourSpace colour = requestSamples(h, chunks.cicp);
    png_set_interlace_handling(h.png);

    if (!readTransformed(h)) return std::nullopt;
    const int channels = png_get_channels(h.png, h.info);
    const int outDepth = png_get_bit_depth(h.png, h.info);
    const bool alpha = channels == 2 || channels == 4;
    Bitmap bitmap = Bitmap::make(static_cast<int>(chunks.width), static_cast<int>(chunks.height), channels,
                                 outDepth == 16 ? 16 : 8, alpha ? AlphaKind::straight : AlphaKind::none, colour);
    // libpng writes full rows into the bitmap's memory, so a row length that differs from the
    // bitmap's must stop the decode here.
    if (png_get_rowbytes(h.png, h.info) != bitmap.bytesPerRow) return std::nullopt;
    // Interlaced rows aren't final until the last pass, so they cannot be reported from the top
    // down and are read as a whole below.
    if (watch && watch->rowsRead && png_get_interlace_type(h.png, h.info) == PNG_INTERLACE_NONE) {
        constexpr int kRowsAtATime = 32;
        const auto settle = [&] {
            if (watch->settled) watch->settled();
        };
        // A height of 70 is reported at 32, 64 and 70 finished rows. The callbacks run between the
        // setjmp frames, so a libpng error cannot jump over them. `settled` runs after the last
        // band and also after a failed one.
        for (int y = 0; y < bitmap.height; y += kRowsAtATime) {
            const int end = std::min(bitmap.height, y + kRowsAtATime);
            if (!readRowRange(h, bitmap, y, end)) {
                settle();
                return std::nullopt;
            }
            watch->rowsRead(bitmap, end);
        }
        settle();
        return bitmap;
    }
    // png_read_image needs all the row addresses at once, because it goes over the picture again
    // for each interlace pass.
    std::vector<png_bytep> rows(static_cast<size_t>(bitmap.height));
    for (int y = 0; y < bitmap.height; ++y) rows[y] = bitmap.row(y);
    if (!readRows(h, rows.data())) return std::nullopt;
    return bitmap;
}

}  // namespace png

namespace {

class PngDecoder final : public ImageDecoder {
public:
    // The chunks are walked once here and the facts reused; libpng is opened anew by the calls
    // that need it.
    explicit PngDecoder(Bytes b) : bytes_(b), chunks_(png::walkChunks(b)) {}

    int imageCount() override {
        if (!chunks_.haveHeader) return 0;
        if (chunks_.animationFrames && *chunks_.animationFrames > 1) {
            // The count is a 32-bit value from the file; the cap keeps it within an int.
            return static_cast<int>(std::min<uint32_t>(*chunks_.animationFrames, 1u << 30));
        }
        return 1;
    }

    ImageProperties properties() override {
        ImageProperties p;
        if (!chunks_.haveHeader) return p;
        // A size outside the limits is left unreported, while depth, orientation and colour model
        // are still given.
        if (chunks_.width <= kMaxSide && chunks_.height <= kMaxSide && chunks_.width > 0 && chunks_.height > 0) {
            p.pixelWidth = chunks_.width;
            p.pixelHeight = chunks_.height;
        }
        p.depth = chunks_.bitDepth;
        p.orientation = chunks_.orientation;
        const int ct = chunks_.colourType;
        p.hasAlpha = (ct & PNG_COLOR_MASK_ALPHA) != 0;
        // The palette type also has the colour bit set, so it must be tested first.
        p.colourModel = ct == PNG_COLOR_TYPE_PALETTE ? ColourModel::indexed
                        : (ct & PNG_COLOR_MASK_COLOR) ? ColourModel::rgb
                                                      : ColourModel::grey;
        png::ReadHandle h;
        png::MemoryReader reader{bytes_};
        // If libpng rejects the file, the facts from the chunk walk are still returned, without a
        // profile name.
        if (!png::startReading(h, reader)) return p;
        // The colour type's alpha bit doesn't cover transparency kept in a tRNS chunk.
        if (png_get_valid(h.png, h.info, PNG_INFO_tRNS)) p.hasAlpha = true;
        const png::StoredProfile stored = png::storedProfile(h);
        if (!stored.icc.empty()) {
            p.profileName = iccDescription(stored.icc).value_or(std::string());
        } else if (stored.sRGB) {
            p.profileName = kSRGBProfileName;
        } else if (chunks_.cicp) {
            p.profileName = cicpProfileName(*chunks_.cicp);
        }
        return p;
    }

    std::optional<Bitmap> decode() override {
        // Tested before libpng is set up, so an oversized picture costs only the chunk walk.
        if (!chunks_.haveHeader || !decodableSize(chunks_.width, chunks_.height)) return std::nullopt;
        png::ReadHandle h;
        png::MemoryReader reader{bytes_};
        if (!png::startReading(h, reader)) return std::nullopt;
        return png::decodeRows(h, chunks_);
    }

    std::string libraryVersion() const override { return std::string("libpng ") + png_get_libpng_ver(nullptr); }

private:
    Bytes bytes_;
    png::ChunkFacts chunks_;
};

}  // namespace

std::unique_ptr<ImageDecoder> detail::makePngDecoder(Bytes b) { return std::make_unique<PngDecoder>(b); }

}  // namespace zendry::platform
