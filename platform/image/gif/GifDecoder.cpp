/*
 * Decodes the first frame of a GIF held in memory onto its full canvas with giflib, and counts
 * frames without decoding them. Each public query opens its own Reader and walks the records from
 * the start, because giflib only moves forward; no position is shared between calls. Every
 * extension or image must be read through to its last sub-block before the next record type is
 * requested. A transparent index found ahead of the first frame decides whether the output has
 * three or four channels.
 */
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "platform/image/ImageFormatTable.hpp"

namespace zendry::platform {

namespace {

// The read position behind one giflib handle; `at` never exceeds bytes.size().
struct MemoryReader {
    Bytes bytes;
    size_t at = 0;
};

// giflib's input callback. Near the end it hands over fewer bytes than asked, and 0 once nothing
// is left, which giflib takes as a read failure.
int readFromMemory(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    if (n <= 0) return 0;
    const size_t take = std::min<size_t>(static_cast<size_t>(n), r->bytes.size() - r->at);
    std::memcpy(out, r->bytes.data() + r->at, take);
    r->at += take;
    return static_cast<int>(take);
}

// Owns a giflib reader over memory.
class Reader {
public:
    explicit Reader(Bytes b) : source_{b} {
        int error = 0;
        // giflib keeps the address of source_ for its later reads, so this object must stay where
        // it is, hence no copying. On failure gif is null, and callers test for that first. On
        // success the screen size and global colour map have already been read.
        gif = DGifOpen(&source_, readFromMemory, &error);
    }
    ~Reader() {
        if (gif) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    GifFileType* gif = nullptr;

private:
    MemoryReader source_;
};

// giflib sets *data to null after the last sub-block, which ends the loop and leaves the input at
// the next record.
bool skipExtension(GifFileType* gif, int* code, GifByteType** data) {
    if (DGifGetExtension(gif, code, data) == GIF_ERROR) return false;
    while (*data) {
        if (DGifGetExtensionNext(gif, data) == GIF_ERROR) return false;
    }
    return true;
}

// Steps over the compressed blocks as they are, without running the decompressor; a null block
// marks the end of the image.
bool skipImageData(GifFileType* gif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
    while (block) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

class GifDecoder final : public ImageDecoder {
public:
    explicit GifDecoder(Bytes b) : bytes_(b) {}

    int imageCount() override {
        Reader r(bytes_);
        if (!r.gif) return 0;
        int count = 0;
        // Walks the records without decoding a pixel; a frame whose header was read counts even
        // when its data is cut short, as the file then ends.
        for (int guard = 0; guard < (1 << 24); ++guard) {
            GifRecordType type;
            if (DGifGetRecordType(r.gif, &type) == GIF_ERROR) break;
            if (type == TERMINATE_RECORD_TYPE) break;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* data = nullptr;
                if (!skipExtension(r.gif, &code, &data)) break;
            } else if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(r.gif) == GIF_ERROR) break;
                // Counted before its data is skipped, so a failure there still keeps this frame.
                ++count;
                if (!skipImageData(r.gif)) break;
            } else {
                break;
            }
        }
        return count;
    }

    ImageProperties properties() override {
        ImageProperties p;
        Reader r(bytes_);
        if (!r.gif) return p;
        // This is the canvas size, matching the bitmap decode returns, not the size of the first
        // frame.
        if (r.gif->SWidth > 0 && r.gif->SHeight > 0) {
            p.pixelWidth = r.gif->SWidth;
            p.pixelHeight = r.gif->SHeight;
        }
        p.depth = 8;
        p.colourModel = ColourModel::indexed;
        p.hasAlpha = firstFrameTransparency(r.gif).has_value();
        return p;
    }

    std::optional<Bitmap> decode() override {
        Reader r(bytes_);
        if (!r.gif) return std::nullopt;
        const int canvasW = r.gif->SWidth;
        const int canvasH = r.gif->SHeight;
        if (!decodableSize(canvasW, canvasH)) return std::nullopt;
        std::optional<int> transparent;
        // Find the first frame, noting its graphic control extension.
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(r.gif, &type) == GIF_ERROR) return std::nullopt;
            if (type == IMAGE_DESC_RECORD_TYPE) break;
            if (type != EXTENSION_RECORD_TYPE) return std::nullopt;
            int code = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(r.gif, &code, &data) == GIF_ERROR) return std::nullopt;
            // data[0] is the sub-block's length and its content starts at data + 1; a graphic
            // control block needs 4 bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(data[0], data + 1, &gcb) == GIF_OK && gcb.TransparentColor != NO_TRANSPARENT_COLOR)
                    transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks are drained even when the extension is of no interest, or
            // the next record read would start in the middle of it.
            while (data) {
                if (DGifGetExtensionNext(r.gif, &data) == GIF_ERROR) return std::nullopt;
            }
        }
        if (DGifGetImageDesc(r.gif) == GIF_ERROR) return std::nullopt;
        const GifImageDesc& d = r.gif->Image;
        // A frame's own colour map takes precedence over the global one.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : r.gif->SColorMap;
        // The frame's size is independent of the canvas checked above, so it is bounded separately
        // before the line buffer is allocated.
        if (!map || d.Width <= 0 || d.Height <= 0 || d.Width > kMaxSide || d.Height > kMaxSide) return std::nullopt;

        ColourSpace colour{ColourModel::indexed, ColourModel::rgb, {}, std::nullopt};
        const bool alpha = transparent.has_value();
        const int comps = alpha ? 4 : 3;
        Bitmap b = Bitmap::make(canvasW, canvasH, comps, 8, alpha ? AlphaKind::straight : AlphaKind::none, colour);
        std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
        // Maps the i-th line in the stream to its row in the frame. For a height of 10 the first
        // three passes hold 2, 1 and 2 lines, so the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        auto rowOrder = [&](int i) {
            if (!d.Interlace) return i;
            // Passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
            const int h = d.Height;
            const int p1 = (h + 7) / 8, p2 = (h + 3) / 8, p3 = (h + 1) / 4;
            if (i < p1) return i * 8;
            if (i < p1 + p2) return (i - p1) * 8 + 4;
            if (i < p1 + p2 + p3) return (i - p1 - p2) * 4 + 2;
            return (i - p1 - p2 - p3) * 2 + 1;
        };
        for (int i = 0; i < d.Height; ++i) {
            // Lines come from one continuous compressed stream, so those outside the canvas must
            // be read too before they are dropped. Data that ends early fails the whole decode,
            // although imageCount still counts the frame.
            if (DGifGetLine(r.gif, line.data(), d.Width) == GIF_ERROR) return std::nullopt;
            const int y = d.Top + rowOrder(i);
            if (y < 0 || y >= canvasH) continue;
            uint8_t* out = b.row(y);
            for (int x = 0; x < d.Width; ++x) {
                // A frame may reach past the canvas, so columns are clipped one by one. Canvas
                // pixels it does not cover keep what Bitmap::make gave them.
                const int cx = d.Left + x;
                if (cx < 0 || cx >= canvasW) continue;
                const int index = line[x];
                if (alpha && index == *transparent) continue;  // stays transparent
                uint8_t* px = out + size_t(cx) * comps;
                // An index past the colour map leaves the colour untouched, but the pixel still
                // becomes opaque when there is an alpha channel.
                if (index < map->ColorCount) {
                    px[0] = map->Colors[index].Red;
                    px[1] = map->Colors[index].Green;
                    px[2] = map->Colors[index].Blue;
                }
                if (alpha) px[3] = 255;
            }
        }
        return b;
    }

    std::string libraryVersion() const override {
        // These are constants from the giflib header this was built with.
        return "giflib " + std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." + std::to_string(GIFLIB_RELEASE);
    }

private:
    // Expects a freshly opened handle and uses up its records, stopping at the first transparent
    // index. Any record other than an extension ends the search, since a control block applies to
    // the image after it.
    static std::optional<int> firstFrameTransparency(GifFileType* gif) {
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif, &type) == GIF_ERROR || type != EXTENSION_RECORD_TYPE) return std::nullopt;
            int code = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(gif, &code, &data) == GIF_ERROR) return std::nullopt;
            std::optional<int> found;
            if (code == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(data[0], data + 1, &gcb) == GIF_OK && gcb.TransparentColor != NO_TRANSPARENT_COLOR)
                    found = gcb.TransparentColor;
            }
            while (data) {
                // An index already read is still reported when the rest of the extension is cut
                // short.
                if (DGifGetExtensionNext(gif, &data) == GIF_ERROR) return found;
            }
            if (found) return found;
        }
    }

    Bytes bytes_;
};

}  // namespace

std::unique_ptr<ImageDecoder> detail::makeGifDecoder(Bytes b) { return std::make_unique<GifDecoder>(b); }

}  // namespace zendry::platform
