/*
 * Builds an MP4 copy from an already encoded picture file and, if asked, one sound stream. Picture
 * packets are copied with new times on a fixed frame grid; sound packets are either copied as they
 * are or decoded, resampled, queued and encoded as AAC. The calls build on each other: openVideo
 * learns the frame order and length, createWriter opens the output, addAudio may add a second
 * track, begin writes the header, step is repeated until it reports done, and finish closes the
 * file. Each step advances whichever leg is behind in output time, and both legs share one State
 * and one output context.
 */
#include "platform/media/Mp4Muxer.hpp"

#include "platform/media/MediaDetail.hpp"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace zendry::platform {
namespace {

// avformat_free_context does not close the I/O context, so it is closed first. After finish or
// cancel has closed it, avio_closep has already set pb to null and the test skips it.
struct OutputFreer {
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputHandle = std::unique_ptr<AVFormatContext, OutputFreer>;
struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

// A nonzero return makes libavformat abort a blocking open, read or write. An empty function
// counts as "carry on".
int interruptCallback(void* opaque) {
    const auto* f = static_cast<const std::function<bool()>*>(opaque);
    return (*f && (*f)()) ? 1 : 0;
}

}  // namespace

struct Mp4Muxer::State {
    // The callback holds the address of this member, so a State must stay where it was allocated.
    // Both are declared before the inputs and the output, and are therefore destroyed after them,
    // which keeps the pointer valid while those are being closed.
    std::function<bool()> interrupt;
    AVIOInterruptCB callback{interruptCallback, &interrupt};

    // Picture leg.
    media::InputHandle video;
    int videoStream = -1;
    AVRational frameBase{};  // one tick per frame
    double fps = 0;
    double pictureEnd = 0;  // seconds: the frames x264 wrote, on the frame grid
    int64_t firstPts = 0;
    AVRational videoBase{};
    int64_t decodeShift = 0;  // frames by which decode times run ahead of presentation
    int64_t videoIndex = 0;
    bool videoEnded = false;
    // Presentation time in seconds of the last picture packet prepared for writing; step compares
    // it with audioTime to choose the next leg.
    double videoTime = 0;
    media::PacketHandle packet = media::makePacket();

    // Output.
    OutputHandle output;
    // Both streams belong to `output` and are freed with it.
    AVStream* outVideo = nullptr;
    AVStream* outAudio = nullptr;
    bool headerWritten = false;

    // Sound leg.
    bool audio = false;
    AudioLegSettings settings;
    media::InputHandle audioInput;
    AVRational audioBase{};
    bool audioEnded = false;
    double audioTime = 0;
    // Timestamp of the first copied sound packet at or after the offset, in the source's time
    // base; it becomes zero in the output. Left empty when there is no offset worth cutting.
    std::optional<int64_t> passFirstPts;
    media::CodecContextHandle decoder;
    media::CodecContextHandle encoder;
    media::ResamplerHandle resampler;
    std::unique_ptr<AVAudioFifo, FifoFreer> fifo;
    media::FrameHandle decoded = media::makeFrame();
    media::FrameHandle chunk = media::makeFrame();
    // Used in turn for packets read from the source and for packets the encoder gives, so a source
    // packet has to be released before the encoder is asked again.
    media::PacketHandle audioPacket = media::makePacket();
    int64_t samplesQueued = 0;   // samples of the source, at the output rate, since the offset
    int64_t samplesEncoded = 0;
    // Length of the picture in output samples; set for re-encoded sound, while copied sound is
    // compared with pictureEnd directly.
    int64_t sampleLimit = 0;
    // Nothing more will enter the queue: either the decoder ran dry or sampleLimit was reached.
    bool decoderDrained = false;
    bool encoderFlushed = false;

    // "-" stands for no error. Keeping three texts lets a caller tell a failed write from a failed
    // read when step reports a leg as failed.
    std::string writerError = "-", videoError = "-", audioError = "-";

    // Notes the error text before handing the result on to the common check, so that writerError()
    // still tells the cause afterwards.
    int writerCheck(int result, const char* what) {
        if (result < 0) writerError = media::errorText(result);
        return media::check(result, what);
    }

    // --- picture -----------------------------------------------------------------------------------------

    media::InputHandle openVideoInput(const std::filesystem::path& file) {
        return media::openInput(file, &callback);
    }

    // Reads the next picture packet into `packet`; false at the end (or on a failure, which is noted).
    bool readVideo() {
        while (true) {
            const int read = av_read_frame(video.get(), packet.get());
            if (read == AVERROR_EOF) return false;
            if (read < 0) {
                videoError = media::errorText(read);
                return false;
            }
            if (packet->stream_index == videoStream) return true;
            av_packet_unref(packet.get());
        }
    }

    // Turns a source timestamp into a frame index counted from the earliest frame. With a time
    // base of 1/15360, 30 fps and firstPts 0, a pts of 1024 gives 1024 / 15360 * 30 = 2. Rounding
    // absorbs timestamps that are slightly off the grid. Needs firstPts, videoBase and fps to be
    // set.
    int64_t frameOf(int64_t pts) const {
        return std::llround(static_cast<double>(pts - firstPts) * av_q2d(videoBase) * fps);
    }

    // --- sound -------------------------------------------------------------------------------------------

    // Encodes one chunk from the queue (or flushes the encoder at the end); writes packets it gives.
    // Returns true when a packet was written.
    bool encodeAudio() {
        while (true) {
            const int got = avcodec_receive_packet(encoder.get(), audioPacket.get());
            if (got == 0) {
                audioPacket->stream_index = outAudio->index;
                av_packet_rescale_ts(audioPacket.get(), encoder->time_base, outAudio->time_base);
                // The time is taken before the write because av_interleaved_write_frame takes over
                // the packet's contents and leaves it blank.
                audioTime = media::seconds(audioPacket->pts, outAudio->time_base);
                writerCheck(av_interleaved_write_frame(output.get(), audioPacket.get()), "Could not write the sound");
                return true;
            }
            if (got == AVERROR_EOF) {
                audioEnded = true;
                return false;
            }
            if (got != AVERROR(EAGAIN)) {
                audioError = media::errorText(got);
                throw MediaError("Could not encode the sound: " + audioError, got);
            }
            const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
            const int available = av_audio_fifo_size(fifo.get());
            // The encoder wants full frames, and only the last may be shorter, so a remainder
            // waits until the queue can no longer grow. With 480000 samples and frames of 1024,
            // 468 full chunks are followed by one of 768.
            if (available >= frameSize || (decoderDrained && available > 0)) {
                const int n = std::min(available, frameSize);
                // Each chunk gets a fresh buffer, since the encoder may still hold a reference to
                // the previous one.
                av_frame_unref(chunk.get());
                chunk->nb_samples = n;
                chunk->format = encoder->sample_fmt;
                media::check(av_channel_layout_copy(&chunk->ch_layout, &encoder->ch_layout), "Could not set the channels");
                chunk->sample_rate = encoder->sample_rate;
                media::check(av_frame_get_buffer(chunk.get(), 0), "Could not allocate sound");
                av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(chunk->data), n);
                // The encoder's time base is one output sample, so the running sample count serves
                // as the timestamp: 0, 1024, 2048 and so on.
                chunk->pts = samplesEncoded;
                samplesEncoded += n;
                media::check(avcodec_send_frame(encoder.get(), chunk.get()), "Could not encode the sound");
                continue;
            }
            if (decoderDrained) {
                if (encoderFlushed) return false;
                // A null frame starts the flush and is sent once; the loop then collects the
                // delayed packets until the encoder answers with end of file.
                encoderFlushed = true;
                avcodec_send_frame(encoder.get(), nullptr);
                continue;
            }
            fillFifo();
        }
    }

    // Decodes source sound into the queue, resampled, from the offset to the limit.
    void fillFifo() {
        while (true) {
            const int got = avcodec_receive_frame(decoder.get(), decoded.get());
            if (got == 0) {
                queueDecoded();
                return;
            }
            if (got == AVERROR_EOF) {
                decoderDrained = true;
                return;
            }
            if (got != AVERROR(EAGAIN)) {
                audioError = media::errorText(got);
                throw MediaError("Could not decode the sound: " + audioError, got);
            }
            const int read = av_read_frame(audioInput.get(), audioPacket.get());
            if (read == AVERROR_EOF) {
                // A null packet tells the decoder that the input is over. It then hands out the
                // frames it still holds before reporting end of file, which sets decoderDrained.
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (read < 0) {
                audioError = media::errorText(read);
                throw MediaError("Could not read the sound: " + audioError, read);
            }
            if (audioPacket->stream_index == settings.streamIndex) {
                const int sent = avcodec_send_packet(decoder.get(), audioPacket.get());
                av_packet_unref(audioPacket.get());
                // A damaged packet is passed over and decoding goes on with the next one; other
                // decoder errors end the sound leg.
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                    audioError = media::errorText(sent);
                    throw MediaError("Could not decode the sound: " + audioError, sent);
                }
            } else {
                av_packet_unref(audioPacket.get());
            }
        }
    }

    void queueDecoded() {
        const double start = media::seconds(decoded->best_effort_timestamp, audioBase);
        int skip = 0;
        // Seeking lands at or before the offset, so the surplus is cut here to the sample. A frame
        // starting at 1.984375 s with an offset of 2 s at 48000 Hz loses 750 samples; a frame
        // wholly before the offset is capped at its own length and contributes no input. A start
        // that is not finite leaves the frame uncut.
        if (std::isfinite(start) && start < settings.offsetSeconds)
            skip = static_cast<int>(std::min<double>(decoded->nb_samples,
                                                     std::ceil((settings.offsetSeconds - start) * decoded->sample_rate)));
        // An upper bound that includes samples the resampler is still holding, so the real count
        // comes from swr_convert below. At least one is requested because a frame buffer cannot be
        // allocated for zero samples.
        const int outMax = swr_get_out_samples(resampler.get(), decoded->nb_samples);
        std::vector<uint8_t*> planes(static_cast<size_t>(encoder->ch_layout.nb_channels));
        media::FrameHandle converted = media::makeFrame();
        converted->nb_samples = std::max(outMax, 1);
        converted->format = encoder->sample_fmt;
        media::check(av_channel_layout_copy(&converted->ch_layout, &encoder->ch_layout), "Could not set the channels");
        converted->sample_rate = encoder->sample_rate;
        media::check(av_frame_get_buffer(converted.get(), 0), "Could not allocate sound");
        const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(decoded->format));
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(decoded->format));
        std::vector<const uint8_t*> in(static_cast<size_t>(decoded->ch_layout.nb_channels));
        // Moves the read position past the skipped samples. Planar sound has one pointer per
        // channel, each moved by samples times sample size; packed sound interleaves the channels
        // in one buffer, so the step is also multiplied by the channel count. Skipping 750 samples
        // is 3000 bytes per plane for planar float, and 3000 bytes in all for packed 16-bit
        // stereo.
        for (size_t c = 0; c < in.size(); ++c)
            in[c] = decoded->extended_data[planar ? c : 0] +
                    static_cast<size_t>(skip) * bytesPerSample * (planar ? 1 : decoded->ch_layout.nb_channels);
        const int produced = media::check(swr_convert(resampler.get(), converted->data, converted->nb_samples,
                                                      in.data(), decoded->nb_samples - skip),
                                          "Could not resample the sound");
        av_frame_unref(decoded.get());
        int keep = produced;
        // Cuts the sound at the end of the picture. With a limit of 480000 and 479500 already
        // queued, a block of 1024 keeps 500.
        if (samplesQueued + keep > sampleLimit) keep = static_cast<int>(std::max<int64_t>(0, sampleLimit - samplesQueued));
        if (keep > 0) av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(converted->data), keep);
        samplesQueued += keep;
        // Reaching the limit counts as drained, so the rest of the source is never read and
        // encodeAudio goes on to its last short chunk and the flush.
        if (samplesQueued >= sampleLimit) decoderDrained = true;
    }

    // Copies the next source AAC packet; false at the end.
    bool passAudio() {
        while (true) {
            const int read = av_read_frame(audioInput.get(), audioPacket.get());
            if (read == AVERROR_EOF) {
                audioEnded = true;
                return false;
            }
            if (read < 0) {
                audioError = media::errorText(read);
                throw MediaError("Could not read the sound: " + audioError, read);
            }
            // A packet without a presentation time cannot be placed against the offset or the
            // picture's end, so it is left out.
            if (audioPacket->stream_index != settings.streamIndex || audioPacket->pts == AV_NOPTS_VALUE) {
                av_packet_unref(audioPacket.get());
                continue;
            }
            if (settings.offsetSeconds > 0.001) {
                // Copied packets cannot be cut, so the sound starts with the first whole packet at
                // or after the offset. With 1024-sample packets at 48000 Hz and an offset of 2 s,
                // the packet at 95232 is dropped and the one at 96256 becomes time zero. The small
                // tolerance keeps a packet that sits on the offset despite rounding.
                if (media::seconds(audioPacket->pts, audioBase) < settings.offsetSeconds - 1e-9) {
                    av_packet_unref(audioPacket.get());
                    continue;
                }
                if (!passFirstPts) passFirstPts = audioPacket->pts;
                audioPacket->pts -= *passFirstPts;
                if (audioPacket->dts != AV_NOPTS_VALUE) audioPacket->dts -= *passFirstPts;
            }
            // Compared after the shift, in output time. A packet that starts before the end of the
            // picture is kept whole, so the sound may outlast the picture by part of a packet.
            if (media::seconds(audioPacket->pts, audioBase) >= pictureEnd) {
                av_packet_unref(audioPacket.get());
                audioEnded = true;
                return false;
            }
            audioPacket->stream_index = outAudio->index;
            // The byte position belonged to the source file and means nothing in the output; -1
            // marks it unknown.
            audioPacket->pos = -1;
            av_packet_rescale_ts(audioPacket.get(), audioBase, outAudio->time_base);
            audioTime = media::seconds(audioPacket->pts, outAudio->time_base);
            writerCheck(av_interleaved_write_frame(output.get(), audioPacket.get()), "Could not write the sound");
            return true;
        }
    }
};

Mp4Muxer::Mp4Muxer(std::function<bool()> interrupt) : state_(std::make_unique<State>()) {
    // This setting holds for the whole process, so it also silences other users of the FFmpeg
    // libraries.
    av_log_set_level(AV_LOG_QUIET);
    state_->interrupt = std::move(interrupt);
}

Mp4Muxer::~Mp4Muxer() = default;

// Both rate numbers must be positive. Returns false when the file has no picture stream; failures
// to read go through media::check instead. Must run before createWriter and addAudio, which use
// the input, frame base and length set here.
bool Mp4Muxer::openVideo(const std::filesystem::path& file, int fpsNumerator, int fpsDenominator) {
    auto& s = *state_;
    // The tick is the inverse of the rate: 30000/1001 fps gives a time base of 1001/30000 s.
    s.frameBase = AVRational{fpsDenominator, fpsNumerator};
    s.fps = static_cast<double>(fpsNumerator) / fpsDenominator;
    // A first read learns the order of the frames: the decode-time shift is the largest lead of a packet's
    // place in the file over its frame index.
    {
        auto probe = s.openVideoInput(file);
        const int stream = av_find_best_stream(probe.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) return false;
        s.videoStream = stream;
        s.videoBase = probe->streams[stream]->time_base;
        std::vector<int64_t> pts;
        auto packet = media::makePacket();
        while (true) {
            const int read = av_read_frame(probe.get(), packet.get());
            if (read == AVERROR_EOF) break;
            media::check(read, "Could not read the encoded picture");
            if (packet->stream_index == stream) pts.push_back(packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts);
            av_packet_unref(packet.get());
        }
        // The smallest value is searched for because packets come in decoding order, not in
        // display order. It has to be set before frameOf is used below.
        s.firstPts = pts.empty() ? 0 : *std::min_element(pts.begin(), pts.end());
        // Decode times are later numbered index minus shift, and none may exceed its frame's
        // presentation time. Frames stored in the order 0, 4, 2, 1, 3 give differences 0, -3, 0,
        // 2, 1, so the shift is 2 and the decode times run -2, -1, 0, 1, 2.
        for (size_t i = 0; i < pts.size(); ++i)
            s.decodeShift = std::max<int64_t>(s.decodeShift, static_cast<int64_t>(i) - s.frameOf(pts[i]));
        s.pictureEnd = static_cast<double>(pts.size()) / s.fps;
    }
    // The probe has been read to its end, so the file is opened anew to deliver its packets from
    // the start; the stream index found above still applies.
    s.video = s.openVideoInput(file);
    return true;
}

void Mp4Muxer::createWriter(const std::filesystem::path& output) {
    auto& s = *state_;
    AVFormatContext* raw = nullptr;
    s.writerCheck(avformat_alloc_output_context2(&raw, nullptr, "mp4", output.c_str()), "Could not create the copy");
    s.output.reset(raw);
    s.output->interrupt_callback = s.callback;
    s.writerCheck(avio_open2(&s.output->pb, output.c_str(), AVIO_FLAG_WRITE, &s.callback, nullptr),
                  "Could not create the copy");
    s.outVideo = avformat_new_stream(s.output.get(), nullptr);
    if (!s.outVideo) throw MediaError("Could not add the picture track", AVERROR(ENOMEM));
    const AVStream* in = s.video->streams[s.videoStream];
    s.writerCheck(avcodec_parameters_copy(s.outVideo->codecpar, in->codecpar), "Could not add the picture track");
    // Sets the sample entry name to 'avc1', the form in which H.264 parameter sets are kept in the
    // sample description.
    s.outVideo->codecpar->codec_tag = MKTAG('a', 'v', 'c', '1');
    // A wish rather than a promise: the muxer may choose another time base when the header is
    // written, which is why step rescales each packet to the stream's actual one.
    s.outVideo->time_base = s.frameBase;
    s.outVideo->avg_frame_rate = AVRational{s.frameBase.den, s.frameBase.num};
}

// Needs the output from createWriter and pictureEnd from openVideo, and has to come before begin,
// since tracks cannot be added once the header is written.
void Mp4Muxer::addAudio(const AudioLegSettings& settings) {
    auto& s = *state_;
    s.settings = settings;
    s.audioInput = media::openInput(settings.source, &s.callback, media::kMovieFormats);
    if (settings.streamIndex < 0 || settings.streamIndex >= static_cast<int>(s.audioInput->nb_streams))
        throw MediaError("No such sound stream", AVERROR_STREAM_NOT_FOUND);
    media::keepOnlyStream(s.audioInput.get(), settings.streamIndex);
    const AVStream* in = s.audioInput->streams[settings.streamIndex];
    if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) throw MediaError("Not a sound stream", AVERROR(EINVAL));
    s.audioBase = in->time_base;
    if (settings.offsetSeconds > 0.001) {
        const auto target = static_cast<int64_t>(settings.offsetSeconds / av_q2d(in->time_base));
        // Seeking backward lands at or before the target, so no wanted sound is missed;
        // queueDecoded or passAudio drops what comes before the offset.
        media::check(av_seek_frame(s.audioInput.get(), settings.streamIndex, target, AVSEEK_FLAG_BACKWARD),
                     "Could not seek in the sound");
    }
    s.outAudio = avformat_new_stream(s.output.get(), nullptr);
    if (!s.outAudio) throw MediaError("Could not add the sound track", AVERROR(ENOMEM));
    if (settings.passThrough) {
        media::check(avcodec_parameters_copy(s.outAudio->codecpar, in->codecpar), "Could not add the sound track");
        // The source container's tag may not be valid in MP4; zero lets the muxer pick its own.
        s.outAudio->codecpar->codec_tag = 0;
        s.outAudio->time_base = AVRational{1, in->codecpar->sample_rate > 0 ? in->codecpar->sample_rate : 48'000};
    } else {
        s.decoder = media::openDecoder(in, 1);
        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        if (!aac) throw MediaError("No AAC encoder", AVERROR_ENCODER_NOT_FOUND);
        auto open = [&](bool withRate) {
            media::CodecContextHandle e(avcodec_alloc_context3(aac));
            if (!e) throw MediaError("Could not allocate the AAC encoder", AVERROR(ENOMEM));
            av_channel_layout_default(&e->ch_layout, settings.channels);
            e->sample_rate = settings.sampleRate;
            e->sample_fmt = AV_SAMPLE_FMT_FLTP;
            e->time_base = AVRational{1, settings.sampleRate};
            if (withRate) e->bit_rate = settings.bitRate;
            // MP4 stores the AAC configuration in the track header, not in the packets, so the
            // encoder must be told to export it. The flag takes effect only if set before
            // avcodec_open2.
            if (s.output->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (avcodec_open2(e.get(), aac, nullptr) < 0) e.reset();
            return e;
        };
        s.encoder = open(true);
        // An encoder may refuse the requested bit rate; the second attempt leaves the rate at its
        // default.
        if (!s.encoder) s.encoder = open(false);
        if (!s.encoder) throw MediaError("Could not open the AAC encoder", AVERROR(EINVAL));
        // Copied after the encoder is open, because opening fills in the configuration data and
        // frame size the track needs.
        media::check(avcodec_parameters_from_context(s.outAudio->codecpar, s.encoder.get()), "Could not add the sound track");
        s.outAudio->time_base = s.encoder->time_base;
        SwrContext* raw = nullptr;
        media::check(swr_alloc_set_opts2(&raw, &s.encoder->ch_layout, s.encoder->sample_fmt, s.encoder->sample_rate,
                                         &s.decoder->ch_layout, s.decoder->sample_fmt, s.decoder->sample_rate, 0, nullptr),
                     "Could not set up the resampler");
        s.resampler.reset(raw);
        media::check(swr_init(s.resampler.get()), "Could not set up the resampler");
        s.fifo.reset(av_audio_fifo_alloc(s.encoder->sample_fmt, s.encoder->ch_layout.nb_channels, 4096));
        if (!s.fifo) throw MediaError("Could not allocate the sound queue", AVERROR(ENOMEM));
        // A picture of 10 s at 48000 Hz allows 480000 samples.
        s.sampleLimit = std::llround(s.pictureEnd * settings.sampleRate);
    }
    // Set last, so that if setup throws, step takes no sound turns and hasAudio stays false.
    s.audio = true;
}

void Mp4Muxer::begin() {
    auto& s = *state_;
    AVDictionary* options = nullptr;
    // Makes the muxer move the movie box ahead of the media data when the trailer is written, so
    // playback can start before the whole file has arrived.
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int written = avformat_write_header(s.output.get(), &options);
    av_dict_free(&options);
    s.writerCheck(written, "Could not start the copy");
    s.headerWritten = true;
}

// Writes at most one packet per call. The calls to itself pass the turn to the other leg after one
// has ended, and since a leg is marked as ended before each of them, the recursion stays shallow.
Mp4Muxer::Step Mp4Muxer::step() {
    auto& s = *state_;
    // The sound goes first on a tie, so it leads at the start. Keeping the two times close limits
    // how many packets the muxer must hold to interleave them.
    const bool audioTurn = s.audio && !s.audioEnded && (s.videoEnded || s.audioTime <= s.videoTime);
    if (audioTurn) {
        try {
            const bool wrote = s.settings.passThrough ? s.passAudio() : s.encodeAudio();
            if (!wrote) s.audioEnded = true;
            // The sound running out is not a result of its own; the same call carries on with the
            // picture.
            return wrote ? Step::audio : step();
        } catch (const MediaError&) {
            // A failure here ends the sound leg alone, and later calls go on with the picture. It
            // may come from the source, the codec or the writer; the error texts tell which.
            s.audioEnded = true;
            return Step::audioFailed;
        }
    }
    if (s.videoEnded) return Step::done;
    if (!s.readVideo()) {
        s.videoEnded = true;
        // readVideo returns false both at the end and on a failure; the noted text tells the two
        // apart.
        if (s.videoError != "-") return Step::videoFailed;
        return s.audio && !s.audioEnded ? step() : Step::done;
    }
    AVPacket* p = s.packet.get();
    const int64_t frame = s.frameOf(p->pts == AV_NOPTS_VALUE ? s.firstPts : p->pts);
    p->pts = frame;
    // Packets are numbered in the order they are read, which is decoding order, so decode times
    // rise by one frame per packet even where presentation times jump back.
    p->dts = s.videoIndex - s.decodeShift;
    p->duration = 1;
    p->pos = -1;
    p->stream_index = s.outVideo->index;
    ++s.videoIndex;
    av_packet_rescale_ts(p, s.frameBase, s.outVideo->time_base);
    s.videoTime = static_cast<double>(frame) / s.fps;
    const int written = av_interleaved_write_frame(s.output.get(), p);
    if (written < 0) {
        s.writerError = media::errorText(written);
        // A failed write ends the picture leg and is reported like a failed read, but its text
        // goes to writerError while videoError keeps its value.
        s.videoEnded = true;
        return Step::videoFailed;
    }
    return Step::video;
}

// Lets the caller end one leg from outside; the next step goes on with the other, or reports done
// when both have ended.
void Mp4Muxer::failLeg(bool audio) {
    if (audio)
        state_->audioEnded = true;
    else
        state_->videoEnded = true;
}

// Needs a header written by begin. The trailer flushes packets still waiting to be interleaved and
// writes the movie box, so the file must stay open until then.
void Mp4Muxer::finish() {
    auto& s = *state_;
    s.writerCheck(av_write_trailer(s.output.get()), "Could not finish the copy");
    // The close is checked too, because the last buffered bytes are written there and may still
    // fail, for instance on a full disk.
    s.writerCheck(avio_closep(&s.output->pb), "Could not finish the copy");
}

// Closes the output without a trailer, so what has been written is not a playable file; removing
// it is left to the caller. A later step reports done.
void Mp4Muxer::cancel() {
    auto& s = *state_;
    s.videoEnded = true;
    s.audioEnded = true;
    if (s.output && s.output->pb) avio_closep(&s.output->pb);
}

std::string Mp4Muxer::writerError() const { return state_->writerError; }
std::string Mp4Muxer::videoReaderError() const { return state_->videoError; }
std::string Mp4Muxer::audioReaderError() const { return state_->audio ? state_->audioError : "-"; }
bool Mp4Muxer::hasAudio() const { return state_->audio; }

}  // namespace zendry::platform
