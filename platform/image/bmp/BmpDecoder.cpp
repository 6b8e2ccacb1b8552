/*
 * Decodes a Windows bitmap held in memory into an 8-bit RGB or RGBA Bitmap. The header is parsed
 * once, when the decoder is constructed, and imageCount, properties and decode all work from that
 * stored result, so they can be called in any order. decode first turns down sizes, compressions
 * and depths it does not handle, then checks that pixels and palette lie inside the data, and only
 * then writes rows. Run-length data is expanded to one index per byte beforehand, so it shares the
 * palette lookup with plain indexed rows.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/image/ImageFormatTable.hpp"

namespace zendry::platform {

namespace {

// Assembled byte by byte, so neither alignment nor host byte order matters: 0x34 0x12 gives
// 0x1234.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

// The header of a Windows bitmap (uncompressed, bit fields or run-length coded); nothing else is read.
struct Header {
    // Covers header length and dimensions only. Depth and compression are judged in decode, so
    // imageCount can be 1 for a bitmap that decode refuses.
    bool valid = false;
    // 64 bits wide, so negating a stored height of -2147483648 cannot overflow.
    int64_t width = 0, height = 0;  // height as stored: negative means top row first
    uint32_t bitsPerPixel = 0, compression = 0, pixelOffset = 0, infoSize = 0, coloursUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

Header readHeader(Bytes b) {
    Header h;
    // 14 bytes of file header plus 12 of the smallest information header.
    if (b.size() < 26) return h;
    h.pixelOffset = le32(b.data() + 10);
    h.infoSize = le32(b.data() + 14);
    const uint8_t* info = b.data() + 14;
    if (h.infoSize == 12) {
        h.width = le16(info + 4);
        h.height = le16(info + 6);
        h.bitsPerPixel = le16(info + 10);
    } else {
        if (b.size() < 14 + 40) return h;
        h.width = static_cast<int32_t>(le32(info + 4));
        // The cast restores the sign: 0xFFFFFFFE becomes -2, two rows with the top one first. The
        // 12-byte header above has unsigned sizes and so is never top-down.
        h.height = static_cast<int32_t>(le32(info + 8));
        h.bitsPerPixel = le16(info + 14);
        h.compression = le32(info + 16);
        h.coloursUsed = le32(info + 32);
        if (h.compression == 3 || h.compression == 6) {
            // Masks follow a 40-byte header, or sit inside the larger ones.
            const size_t at = 14 + 40;
            const int count = h.compression == 6 || h.infoSize >= 56 ? 4 : 3;
            if (b.size() < at + 4 * count) return h;
            for (int i = 0; i < count; ++i) h.masks[i] = le32(b.data() + at + 4 * i);
        } else if (h.infoSize >= 56 && b.size() >= 14 + 56) {
            // Byte 66 of the data, the same place where the loop above finds a fourth mask.
            h.masks[3] = le32(info + 52);
        }
    }
    h.valid = h.width > 0 && h.height != 0;
    return h;
}

// Counts the zero bits below the mask's lowest set bit, 5 for 0x03E0. A zero mask gives 0; without
// that test the loop would not end.
int shiftOf(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Extracts one channel and scales it to 0..255, rounding to nearest. With mask 0x7C00 and v
// 0x4000, m is 31 and x is 16, so the result is (4080 + 15) / 31 = 132.
uint8_t field(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    const uint32_t m = mask >> shiftOf(mask);
    const uint32_t x = (v & mask) >> shiftOf(mask);
    return static_cast<uint8_t>(m == 255 ? x : (x * 255 + m / 2) / m);
}

// Palette indices of a run-length coded bitmap (RLE8, or RLE4 with `nibbles`), bottom row first as stored.
// Pixels the runs skip or never reach keep index 0; runs past the edges are cut off, and data that ends
// before its end-of-bitmap mark ends the picture there, as other readers do.
std::vector<uint8_t> runLengthIndices(Bytes data, int64_t width, int64_t height, bool nibbles) {
    // The whole picture is allocated up front, so decode checks the size before calling this.
    std::vector<uint8_t> indices(static_cast<size_t>(width * height), 0);
    int64_t x = 0, y = 0;
    auto put = [&](uint8_t index) {
        // x moves on even when the pixel is clipped, and y may lie past the top after a jump, so
        // both are tested before the write.
        if (x < width && y < height) indices[static_cast<size_t>(y * width + x)] = index;
        ++x;
    };
    size_t at = 0;
    // `at` never passes data.size(), which keeps this unsigned subtraction from wrapping; each
    // branch that advances it preserves that.
    while (data.size() - at >= 2 && y < height) {
        const uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            // With nibbles the two halves of `value` alternate, high one first: a count of 3 with
            // 0x12 gives 1, 2, 1.
            for (int i = 0; i < count && x < width; ++i)
                put(nibbles ? static_cast<uint8_t>(i % 2 ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (data.size() - at < 2) break;
            // A jump right and up, relative to the current position; the pixels passed over stay
            // 0.
            x += data[at], y += data[at + 1];
            at += 2;
        } else {
            // Absolute mode: `value` pixels follow, padded to a whole 16-bit word.
            const size_t bytes = nibbles ? (value + 1u) / 2 : value;
            const size_t padded = bytes + (bytes & 1);
            // Only the pixel bytes are required, so a last run without its padding byte is still
            // used; the min below then stops `at` at the end of the data.
            if (data.size() - at < bytes) break;
            for (int i = 0; i < value; ++i) {
                const uint8_t b = data[at + (nibbles ? i / 2 : i)];
                put(nibbles ? (i % 2 ? b & 0x0F : b >> 4) : b);
            }
            at += std::min(padded, data.size() - at);
        }
    }
    return indices;
}

class BmpDecoder final : public ImageDecoder {
public:
    explicit BmpDecoder(Bytes b) : bytes_(b), header_(readHeader(b)) {}

    int imageCount() override { return header_.valid ? 1 : 0; }

    ImageProperties properties() override {
        ImageProperties p;
        if (!header_.valid) return p;
        const int64_t h = header_.height < 0 ? -header_.height : header_.height;
        // A side over the limit leaves both sizes at their defaults, while depth, colour model and
        // alpha are still reported.
        if (header_.width <= kMaxSide && h <= kMaxSide) {
            p.pixelWidth = header_.width;
            p.pixelHeight = h;
        }
        p.depth = 8;
        p.colourModel = header_.bitsPerPixel <= 8 ? ColourModel::indexed : ColourModel::rgb;
        p.hasAlpha = alphaMask() != 0;
        return p;
    }

    std::optional<Bitmap> decode() override {
        if (!header_.valid) return std::nullopt;
        const bool topDown = header_.height < 0;
        const int64_t height = topDown ? -header_.height : header_.height;
        if (!decodableSize(header_.width, height)) return std::nullopt;
        const uint32_t bpp = header_.bitsPerPixel;
        const bool bitFields = header_.compression == 3 || header_.compression == 6;
        // RLE8 and RLE4 code 8- and 4-bit palette images, always bottom row first.
        const bool runLength = (header_.compression == 1 && bpp == 8) || (header_.compression == 2 && bpp == 4);
        if (runLength && topDown) return std::nullopt;
        if (!(header_.compression == 0 || runLength || (bitFields && (bpp == 16 || bpp == 32)))) return std::nullopt;
        if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) return std::nullopt;
        // Stored rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, giving (72 + 31) /
        // 32 = 3 words or 12 bytes. Expanded run-length rows have one byte per pixel and no
        // padding.
        const uint64_t stride = runLength ? uint64_t(header_.width) : ((uint64_t(header_.width) * bpp + 31) / 32) * 4;
        if (header_.pixelOffset > bytes_.size()) return std::nullopt;
        // The offset was checked just before, so the subtraction cannot wrap. Run-length data has
        // no fixed size and is bounded while it is expanded.
        if (!runLength && stride * uint64_t(height) > bytes_.size() - header_.pixelOffset) return std::nullopt;
        std::vector<uint8_t> expanded;
        if (runLength)
            expanded = runLengthIndices(bytes_.subspan(header_.pixelOffset), header_.width, height, bpp == 4);

        // The palette sits right after the information header.
        const uint32_t entryBytes = header_.infoSize == 12 ? 3 : 4;
        const size_t paletteAt = 14 + header_.infoSize + (bitFields && header_.infoSize == 40 ? (header_.compression == 6 ? 16 : 12) : 0);
        uint32_t paletteCount = 0;
        if (bpp <= 8) {
            // Zero colours used means the full table, 256 entries at 8 bits; a larger stated count
            // is cut to what an index can reach.
            paletteCount = header_.coloursUsed ? std::min<uint32_t>(header_.coloursUsed, 1u << bpp) : (1u << bpp);
            // The palette must end before the pixels begin. As the pixel offset is within the
            // data, the entry reads below are too.
            if (paletteAt + size_t(paletteCount) * entryBytes > header_.pixelOffset) return std::nullopt;
        }
        uint32_t masks[4] = {header_.masks[0], header_.masks[1], header_.masks[2], alphaMask()};
        // Without bit fields the layout is fixed: 5 bits per channel at 16 bits, otherwise 8 per
        // channel with blue in the lowest byte. The alpha mask still comes from the header.
        if (!bitFields) {
            if (bpp == 16) {
                masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
            } else {
                masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
            }
        }
        const bool alpha = bpp >= 16 && masks[3] != 0;
        ColourSpace colour{bpp <= 8 ? ColourModel::indexed : ColourModel::rgb,
                           bpp <= 8 ? std::optional<ColourModel>(ColourModel::rgb) : std::nullopt, {}, std::nullopt};
        const int comps = alpha ? 4 : 3;
        Bitmap b = Bitmap::make(static_cast<int>(header_.width), static_cast<int>(height), comps, 8,
                                alpha ? AlphaKind::straight : AlphaKind::none, colour);
        for (int64_t y = 0; y < height; ++y) {
            // Output rows run top to bottom, so a bottom-up file is read from its last stored row
            // backwards.
            const uint64_t stored = uint64_t(topDown ? y : height - 1 - y);
            const uint8_t* in = runLength ? expanded.data() + stride * stored
                                          : bytes_.data() + header_.pixelOffset + stride * stored;
            uint8_t* out = b.row(static_cast<int>(y));
            for (int64_t x = 0; x < header_.width; ++x) {
                uint8_t* px = out + x * comps;
                if (bpp <= 8) {
                    const uint32_t bit = uint32_t(x) * bpp;
                    // Packed pixels start at the high bits of a byte. At 4 bits, x = 3 gives bit
                    // 12: byte 1, shifted by 8 - 4 - 4 = 0, the low nibble.
                    const uint32_t index =
                        runLength ? in[x] : (in[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                    // An index past the palette leaves the pixel as Bitmap::make set it.
                    if (index >= paletteCount) continue;
                    const uint8_t* e = bytes_.data() + paletteAt + size_t(index) * entryBytes;
                    // Palette entries are stored blue, green, red; a fourth byte, where present,
                    // is ignored.
                    px[0] = e[2], px[1] = e[1], px[2] = e[0];
                } else if (bpp == 24) {
                    const uint8_t* s = in + x * 3;
                    px[0] = s[2], px[1] = s[1], px[2] = s[0];
                } else {
                    const uint32_t v = bpp == 16 ? le16(in + x * 2) : le32(in + x * 4);
                    for (int c = 0; c < comps; ++c) px[c] = field(v, masks[c]);
                }
            }
        }
        return b;
    }

    std::string libraryVersion() const override { return "built-in"; }

private:
    // A 32-bit bitmap's alpha counts only when a header that can say so names its mask.
    uint32_t alphaMask() const { return header_.bitsPerPixel >= 16 ? header_.masks[3] : 0; }

    Bytes bytes_;
    Header header_;
};

}  // namespace

std::unique_ptr<ImageDecoder> detail::makeBmpDecoder(Bytes b) { return std::make_unique<BmpDecoder>(b); }

}  // namespace zendry::platform
