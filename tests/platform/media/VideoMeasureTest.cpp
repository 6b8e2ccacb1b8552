/*
 * Encodes short real movies with libavcodec and checks the size, rate and length that VideoMeasure
 * reads back from them. Files that hold no picture stream, or that merely point to another movie,
 * must give no measure. For the playlist case inspectMedia is held to the same refusal, which it
 * reports by throwing MediaError.
 */
#include "platform/media/VideoMeasure.hpp"

#include "platform/media/MediaError.hpp"
#include "platform/media/MediaInspection.hpp"
#include "tests/helpers/TempFolder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace zendry::platform {
namespace {

namespace fs = std::filesystem;

using Folder = testsupport::TempFolder;

// The libav calls wrapped here report failure as a negative number; throwing ends the test at the
// first one.
void check(int status, const char* what) {
    if (status < 0) throw std::runtime_error(what);
}

// A real MP4 of `frames` MPEG-4 Part 2 frames at `fps`, encoded by libavcodec's own encoder.
void writeVideo(const fs::path& file, int width, int height, int fps, int frames) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) throw std::runtime_error("no MPEG-4 encoder");
    AVFormatContext* out = nullptr;
    check(avformat_alloc_output_context2(&out, nullptr, "mp4", file.c_str()), "output");
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so the frame index can serve directly as the timestamp.
    enc->time_base = AVRational{1, fps};
    enc->framerate = AVRational{fps, 1};
    // Such a container stores the codec setup in its own header instead of in the packets. The
    // flag has to be set before the encoder is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(enc, codec, nullptr), "open encoder");
    check(avcodec_parameters_from_context(stream->codecpar, enc), "parameters");
    // This is only a request: writing the header may pick another time base for the stream, which
    // is why drain rescales each packet.
    stream->time_base = enc->time_base;
    check(avio_open(&out->pb, file.c_str(), AVIO_FLAG_WRITE), "avio");
    check(avformat_write_header(out, nullptr), "header");
    AVFrame* frame = av_frame_alloc();
    frame->format = enc->pix_fmt;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame, 0), "frame");
    AVPacket* packet = av_packet_alloc();
    // Takes every packet the encoder has ready; a nonzero result means it wants more input or is
    // finished. The duration of one tick is set before the rescale so that it is converted along
    // with the timestamps.
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            packet->duration = 1;
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(out, packet), "write");
        }
    };
    // Runs one step past the last frame: that step sends a null frame, which makes the encoder
    // release what it still holds.
    for (int i = 0; i <= frames; ++i) {
        if (i == frames) {
            check(avcodec_send_frame(enc, nullptr), "flush");
        } else {
            // The encoder may still refer to the buffer of the previous frame, so it must not be
            // overwritten in place.
            check(av_frame_make_writable(frame), "writable");
            for (int p = 0; p < 3; ++p) {
                // In YUV420P the two colour planes have half the rows of the brightness plane.
                const int rows = p == 0 ? height : height / 2;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < frame->linesize[p]; ++x) frame->data[p][y * frame->linesize[p] + x] = uint8_t(x + y + i * 3);
            }
            frame->pts = i;
            check(avcodec_send_frame(enc, frame), "send");
        }
        drain();
    }
    // The trailer needs the output still open, and the mp4 muxer completes its index there.
    check(av_write_trailer(out), "trailer");
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avio_closep(&out->pb);
    avformat_free_context(out);
}

TEST(VideoMeasure, ReadsDurationSizeAndRateOfARealFile) {
    Folder folder;
    const fs::path file = folder.path / "clip.mp4";
    writeVideo(file, 160, 96, 25, 50);
    const auto measure = VideoMeasure::of(file);
    // 50 frames at 25 per second last 2 seconds.
    ASSERT_TRUE(measure);
    EXPECT_EQ(measure->width, 160);
    EXPECT_EQ(measure->height, 96);
    EXPECT_NEAR(measure->fps, 25.0, 0.01);
    EXPECT_NEAR(measure->seconds, 2.0, 0.05);
}

TEST(VideoMeasure, GivesNoneForFilesWithoutAPictureStream) {
    Folder folder;
    const fs::path text = folder.path / "notes.mp4";
    std::ofstream(text) << "plain words, no container";
    const fs::path empty = folder.path / "empty.mov";
    // Creates a file of zero bytes. The braces matter: with parentheses the statement would
    // declare a variable called empty.
    std::ofstream{empty};
    for (const fs::path& file : {text, empty, folder.path / "missing.m4v"}) {
        SCOPED_TRACE(file.filename());
        EXPECT_FALSE(VideoMeasure::of(file));
    }
}

TEST(VideoMeasure, APlaylistNamedLikeAMovieIsNotFollowed) {
    // Left to itself the demuxer would open the playlist and read the movie (or URL) it names.
    Folder folder;
    const fs::path movie = folder.path / "plain.mp4";
    writeVideo(movie, 160, 96, 25, 50);
    const fs::path playlist = folder.path / "playlist.mp4";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" << movie.string() << "\n#EXT-X-ENDLIST\n";
    // The movie can be measured by itself, so a refusal of the playlist is not caused by its
    // target.
    ASSERT_TRUE(VideoMeasure::of(movie));
    EXPECT_FALSE(VideoMeasure::of(playlist));
    EXPECT_NO_THROW(inspectMedia(movie));
    EXPECT_THROW(inspectMedia(playlist), MediaError);
}

}  // namespace
}  // namespace zendry::platform
