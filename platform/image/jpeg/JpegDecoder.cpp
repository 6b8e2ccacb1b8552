/*
 * Answers questions about one JPEG held in memory: its properties, its pixels at full size or
 * reduced by eighths, and whether it carries a gain map. Each call that reads the file opens a
 * fresh Decompressor over the same bytes and reads the header first, so no libjpeg state passes
 * between calls. Pixels take one path: a scale is picked, decodeEighths sets it and the output
 * colours between header and start, and the lines go straight into the bitmap. When libjpeg
 * refuses the header, a small marker walk can still supply size and depth.
 */
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/image/Exif.hpp"
#include "platform/image/ImageFormatTable.hpp"
#include "platform/image/jpeg/JpegDetail.hpp"

namespace zendry::platform {

namespace {

using jpeg::Decompressor;
using jpeg::modelOf;
using jpeg::readHeader;
using jpeg::readICC;

bool startDecompress(Decompressor& d) {
    if (setjmp(d.errors.jump)) return false;
    return jpeg_start_decompress(&d.info);
}

// Lets libjpeg's own line counter drive the loop and the address: with rowBytes 300 and
// output_scanline 2, the next line lands at first + 600. The buffer must hold `rows` lines of at
// least the decoder's line length. A call that yields no line ends the read as a failure rather
// than looping.
bool readLines(Decompressor& d, uint8_t* first, size_t rowBytes, int rows) {
    if (setjmp(d.errors.jump)) return false;
    while (d.info.output_scanline < static_cast<JDIMENSION>(rows)) {
        JSAMPROW row = first + rowBytes * d.info.output_scanline;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1) return false;
    }
    return true;
}

std::optional<int> orientationFromMarkers(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        // APP1 also carries XMP, so the six-byte prefix decides. The first Exif marker settles the
        // answer, even if it holds no orientation. The list holds APP1 only if the Decompressor
        // was built with keepApp1.
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return exifOrientation({m->data, m->data_length});
    }
    return std::nullopt;
}

// The MPF index in APP2 names a second image, and the XMP of the hdrgm namespace describes it.
bool hasGainMapMarkers(const jpeg_decompress_struct& info, Bytes whole) {
    bool secondImage = false;
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        // Sixteen bytes are the 4-byte identifier plus at least 12 more, which keeps the reads of
        // the byte order and of the offset at 4 to 7 in range.
        if (m->marker != JPEG_APP0 + 2 || m->data_length < 16 || std::memcmp(m->data, "MPF\0", 4) != 0) continue;
        // Offsets in the index count from the byte after the identifier, so `t` is their origin
        // and `n` the bytes left from there.
        const uint8_t* t = m->data + 4;
        const size_t n = m->data_length - 4;
        const bool little = t[0] == 'I';
        auto u16 = [&](size_t at) -> uint32_t { return little ? t[at] | (t[at + 1] << 8) : (t[at] << 8) | t[at + 1]; };
        auto u32 = [&](size_t at) -> uint32_t {
            return little ? t[at] | (t[at + 1] << 8) | (t[at + 2] << 16) | (uint32_t(t[at + 3]) << 24)
                          : (uint32_t(t[at]) << 24) | (t[at + 1] << 16) | (t[at + 2] << 8) | t[at + 3];
        };
        // Offsets come from the file: compared against what is left, so no sum can wrap.
        const size_t ifd = u32(4);
        if (ifd > n || n - ifd < 2) continue;
        const uint32_t entries = u16(ifd);
        for (uint32_t i = 0; i < entries; ++i) {
            // The directory is a 2-byte count followed by 12-byte entries, with the tag at 0 and
            // the value at 8: for ifd 8, entry 1 starts at 8 + 2 + 12 = 22. A count larger than
            // the data ends at the first entry that doesn't fit.
            const size_t at = ifd + 2 + size_t(i) * 12;
            if (at > n || n - at < 12) break;
            if (u16(at) == 0xB001 && u32(at + 8) >= 2) secondImage = true;  // NumberOfImages
        }
    }
    if (!secondImage) return false;
    constexpr std::string_view ns = "http://ns.adobe.com/hdr-gain-map/1.0/";
    const std::string_view all(reinterpret_cast<const char*>(whole.data()), whole.size());
    // The whole file is searched because marker_list holds only the first image's markers, while
    // the namespace may stand in the XMP of the second.
    return all.find(ns) != std::string_view::npos;
}

// The frame header as stored, for the deep (12- and 16-bit) files this 8-bit libjpeg refuses to open:
// they are still one image of a known size and depth.
struct FrameHeader {
    int precision = 0, width = 0, height = 0, components = 0;
};

// Walks the marker segments from the start of the file to the first frame header, without libjpeg.
// It gives nothing for depths up to 8 bits, so an ordinary file that libjpeg rejected stays
// unreadable.
std::optional<FrameHeader> deepFrameHeader(Bytes b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    size_t at = 2;
    while (b.size() - at >= 4) {
        if (b[at] != 0xFF) return std::nullopt;
        const uint8_t marker = b[at + 1];
        // A marker may be preceded by extra 0xFF fill bytes; stepping one byte makes the last of
        // them the marker's prefix.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The stored length counts its own two bytes but not the marker's two. At least four bytes
        // remain here, so the subtraction cannot wrap.
        const size_t length = (size_t(b[at + 2]) << 8) | b[at + 3];
        if (length < 2 || length > b.size() - at - 2) return std::nullopt;
        // The range C0 to CF holds the frame headers, except C4 (Huffman tables), C8 (reserved)
        // and CC (arithmetic conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8) return std::nullopt;
            const uint8_t* f = b.data() + at + 4;
            // Height is stored before width: the bytes 0C 0B B8 0F A0 03 give precision 12, height
            // 3000, width 4000 and 3 components. These are the six bytes that the length check of
            // 8 guarantees.
            FrameHeader h{f[0], (f[3] << 8) | f[4], (f[1] << 8) | f[2], f[5]};
            if (h.precision <= 8 || h.width < 1 || h.height < 1) return std::nullopt;
            return h;
        }
        // After a scan header comes entropy-coded data, which has no segment lengths to follow,
        // and a frame header must come before it.
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

class JpegDecoder final : public ImageDecoder {
public:
    explicit JpegDecoder(Bytes b) : bytes_(b) {}

    int imageCount() override {
        Decompressor d(bytes_, true);
        // A deep file counts as one image although decode() gives nothing for it; a gain map
        // stored as a second image isn't counted.
        return (d.created && readHeader(d)) || deepFrameHeader(bytes_) ? 1 : 0;
    }

    ImageProperties properties() override {
        ImageProperties p;
        Decompressor d(bytes_, true);
        if (!d.created || !readHeader(d)) {
            // Reported, never decoded: the depth is what tells the user why.
            if (const auto deep = deepFrameHeader(bytes_)) {
                p.pixelWidth = deep->width;
                p.pixelHeight = deep->height;
                p.depth = deep->precision;
                p.colourModel = deep->components == 1 ? ColourModel::grey
                                : deep->components == 4 ? ColourModel::cmyk
                                                        : ColourModel::rgb;
            }
            return p;
        }
        p.pixelWidth = d.info.image_width;
        p.pixelHeight = d.info.image_height;
        p.depth = d.info.data_precision;
        p.colourModel = modelOf(d.info.jpeg_color_space);
        p.orientation = orientationFromMarkers(d.info);
        std::vector<uint8_t> icc;
        // An unreadable or missing profile leaves the name unset; a profile without a readable
        // description gives an empty name.
        if (readICC(d, icc) && !icc.empty()) p.profileName = iccDescription(icc).value_or(std::string());
        return p;
    }

    std::optional<Bitmap> decode() override { return decodeEighths(8); }

    std::optional<Bitmap> decodeReduced(int side) override {
        const auto eighths = eighthsFor(side);
        return eighths ? decodeEighths(*eighths) : std::nullopt;
    }

    // Tells the size decodeReduced(side) would produce from the header alone; both take their
    // scale from eighthsFor, so they agree.
    std::optional<std::pair<int64_t, int64_t>> reducedSize(int side) override {
        const auto eighths = eighthsFor(side);
        if (!eighths) return std::nullopt;
        Decompressor d(bytes_, true);
        if (!d.created || !readHeader(d)) return std::nullopt;
        return std::pair<int64_t, int64_t>{scaled(d.info.image_width, *eighths), scaled(d.info.image_height, *eighths)};
    }

    bool hasGainMap() override {
        Decompressor d(bytes_, true);
        return d.created && readHeader(d) && hasGainMapMarkers(d.info, bytes_);
    }

    std::string libraryVersion() const override { return "libjpeg-turbo " + std::to_string(LIBJPEG_TURBO_VERSION_NUMBER); }

private:
    // A side after DCT scaling by eighths / 8, rounded up as the library does.
    static int scaled(JDIMENSION stored, int eighths) {
        // A side of 1001 at one eighth gives (1001 + 7) / 8 = 126.
        return static_cast<int>((static_cast<int64_t>(stored) * eighths + 7) / 8);
    }

    // The fewest eighths whose scaled longer side is still at least `side`; 8 (no scaling) at most.
    std::optional<int> eighthsFor(int side) {
        Decompressor d(bytes_, true);
        if (!d.created || !readHeader(d)) return std::nullopt;
        const JDIMENSION longer = std::max(d.info.image_width, d.info.image_height);
        // For a longer side of 4000 and a `side` of 1000, one eighth gives 500 and two give 1000,
        // so 2 is returned. For 3600, seven eighths give only 3500 and the picture is decoded at
        // full size.
        for (int eighths = 1; eighths < 8; ++eighths)
            if (scaled(longer, eighths) >= side) return eighths;
        return 8;
    }

    std::optional<Bitmap> decodeEighths(int eighths) {
        Decompressor d(bytes_, true);
        if (!d.created || !readHeader(d)) return std::nullopt;
        // The stored size is what is checked: a reduced decode is no way past the ceiling.
        if (!decodableSize(d.info.image_width, d.info.image_height)) return std::nullopt;
        // Reading the header resets the decompression parameters to defaults, and starting fixes
        // the output size from them, so the scale and the output colour space must be set between
        // the two.
        d.info.scale_num = static_cast<unsigned int>(eighths);
        d.info.scale_denom = 8;
        ColourSpace colour;
        colour.model = modelOf(d.info.jpeg_color_space);
        // A profile that cannot be read leaves the picture untagged rather than unreadable.
        readICC(d, colour.icc);
        const int components = jpeg::requestOutput(d.info, colour.model);
        const bool invertedInk = jpeg::storesInvertedInk(d.info, colour.model);
        // The bitmap's lines are sized from `components`; a different count from libjpeg would
        // make its lines longer or shorter than the bitmap's. The output dimensions used next are
        // valid only after the start.
        if (!startDecompress(d) || d.info.output_components != components) return std::nullopt;
        Bitmap bitmap = Bitmap::make(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height),
                                     components, 8, AlphaKind::none, colour);
        if (!readLines(d, bitmap.pixels.data(), bitmap.bytesPerRow, bitmap.height)) return std::nullopt;
        // The bitmap holds ink amounts (0 = none).
        if (invertedInk) jpeg::invertSamples(bitmap);
        return bitmap;
    }

    Bytes bytes_;
};

}  // namespace

std::unique_ptr<ImageDecoder> detail::makeJpegDecoder(Bytes b) { return std::make_unique<JpegDecoder>(b); }

}  // namespace zendry::platform
