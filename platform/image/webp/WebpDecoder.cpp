/*
 * Decodes WebP files held in memory into 8-bit RGB or RGBA, taking the first frame of an
 * animation. The constructor reads the bitstream features once, and decode gives up without them.
 * Canvas size, frame count, EXIF and ICC data come from a Demuxer opened afresh in each call that
 * needs one; when it cannot open the file, the size and count fall back to the features and the
 * metadata is left out.
 */
#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/image/Exif.hpp"
#include "platform/image/ImageFormatTable.hpp"

namespace zendry::platform {

namespace {

// Owns a demuxer over bytes that outlive it.
class Demuxer {
public:
    explicit Demuxer(Bytes b) {
        // This small struct may go once WebPDemux returns, but the demuxer keeps pointing at the
        // bytes.
        WebPData data{b.data(), b.size()};
        demux = WebPDemux(&data);
    }
    ~Demuxer() {
        if (demux) WebPDemuxDelete(demux);
    }
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // Copies the first chunk of that name, so the result outlives the demuxer. A missing chunk and
    // a demuxer that did not open both give an empty vector.
    std::vector<uint8_t> chunk(const char* fourcc) const {
        WebPChunkIterator it;
        if (!demux || !WebPDemuxGetChunk(demux, fourcc, 1, &it)) return {};
        std::vector<uint8_t> out(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
        return out;
    }

    WebPDemuxer* demux = nullptr;
};

class AnimDecoder {
public:
    explicit AnimDecoder(Bytes b) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return;
        // Colours not multiplied by alpha, matching the AlphaKind::straight that decode gives the
        // bitmap.
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        WebPData data{b.data(), b.size()};
        decoder = WebPAnimDecoderNew(&data, &options);
    }
    ~AnimDecoder() {
        if (decoder) WebPAnimDecoderDelete(decoder);
    }
    AnimDecoder(const AnimDecoder&) = delete;
    AnimDecoder& operator=(const AnimDecoder&) = delete;
    WebPAnimDecoder* decoder = nullptr;
};

class WebpDecoder final : public ImageDecoder {
public:
    explicit WebpDecoder(Bytes b) : bytes_(b) {
        featuresOK_ = WebPGetFeatures(b.data(), b.size(), &features_) == VP8_STATUS_OK;
    }

    int imageCount() override {
        Demuxer d(bytes_);
        if (d.demux) {
            const uint32_t frames = WebPDemuxGetI(d.demux, WEBP_FF_FRAME_COUNT);
            // The clamp keeps an unsigned 32-bit count within int.
            return static_cast<int>(std::min<uint32_t>(frames, 1u << 30));
        }
        return featuresOK_ ? 1 : 0;
    }

    ImageProperties properties() override {
        ImageProperties p;
        Demuxer d(bytes_);
        int64_t w = featuresOK_ ? features_.width : 0;
        int64_t h = featuresOK_ ? features_.height : 0;
        if (d.demux) {
            // The container's canvas size takes precedence over the one in the bitstream features.
            w = WebPDemuxGetI(d.demux, WEBP_FF_CANVAS_WIDTH);
            h = WebPDemuxGetI(d.demux, WEBP_FF_CANVAS_HEIGHT);
        }
        if (w > 0 && h > 0) {
            p.pixelWidth = w;
            p.pixelHeight = h;
        }
        p.depth = 8;
        p.colourModel = ColourModel::rgb;
        p.hasAlpha = featuresOK_ && features_.has_alpha;
        if (d.demux) {
            const std::vector<uint8_t> exif = d.chunk("EXIF");
            if (!exif.empty()) p.orientation = exifOrientation(exif);
            const std::vector<uint8_t> icc = d.chunk("ICCP");
            if (!icc.empty()) p.profileName = iccDescription(icc).value_or(std::string());
        }
        return p;
    }

    std::optional<Bitmap> decode() override {
        if (!featuresOK_) return std::nullopt;
        ColourSpace colour;
        {
            // The block closes the demuxer before decoding starts; the profile is already a copy.
            Demuxer d(bytes_);
            colour.icc = d.chunk("ICCP");
        }
        // WebP's simple decoding calls do not take animated files, so these go through the
        // animation decoder, which composes the frame on the full canvas.
        if (features_.has_animation) {
            AnimDecoder a(bytes_);
            WebPAnimInfo info;
            if (!a.decoder || !WebPAnimDecoderGetInfo(a.decoder, &info)) return std::nullopt;
            if (!decodableSize(info.canvas_width, info.canvas_height)) return std::nullopt;
            uint8_t* frame = nullptr;
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(a.decoder, &frame, &timestamp) || !frame) return std::nullopt;
            Bitmap b = Bitmap::make(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height), 4, 8,
                                    AlphaKind::straight, colour);
            // The frame belongs to the decoder and goes with it, so it is copied out here. A
            // single copy relies on the bitmap's rows being packed like the canvas, at width times
            // 4 bytes: 100 by 50 pixels make 20000 bytes.
            std::memcpy(b.pixels.data(), frame, b.pixels.size());
            return b;
        }
        if (!decodableSize(features_.width, features_.height)) return std::nullopt;
        const bool alpha = features_.has_alpha;
        Bitmap b = Bitmap::make(features_.width, features_.height, alpha ? 4 : 3, 8,
                                alpha ? AlphaKind::straight : AlphaKind::none, colour);
        // Decodes straight into the bitmap, with no second buffer. libwebp checks the given size
        // and stride and answers null on failure, and the partly filled bitmap is then dropped.
        uint8_t* done = alpha ? WebPDecodeRGBAInto(bytes_.data(), bytes_.size(), b.pixels.data(), b.pixels.size(),
                                                   static_cast<int>(b.bytesPerRow))
                              : WebPDecodeRGBInto(bytes_.data(), bytes_.size(), b.pixels.data(), b.pixels.size(),
                                                  static_cast<int>(b.bytesPerRow));
        if (!done) return std::nullopt;
        return b;
    }

    std::string libraryVersion() const override {
        const int v = WebPGetDecoderVersion();
        // The version is packed one byte to a part: 0x010302 reads as 1.3.2.
        return "libwebp " + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
    }

private:
    Bytes bytes_;
    WebPBitstreamFeatures features_{};
    bool featuresOK_ = false;
};

}  // namespace

std::unique_ptr<ImageDecoder> detail::makeWebpDecoder(Bytes b) { return std::make_unique<WebpDecoder>(b); }

}  // namespace zendry::platform
