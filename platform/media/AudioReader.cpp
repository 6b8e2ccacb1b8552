/*
 * Decodes the sound stream frame by frame, resamples each frame and appends the result to the
 * caller's vector. The constructor opens the input, then the decoder, then the resampler, since
 * each is configured from the one before. read pulls frames through decodeOne until one yields
 * samples; seek moves the demuxer and clears what the decoder, the resampler and the end flags
 * remember. The two share skipUntil, by which read trims the sound between where the demuxer lands
 * and the time asked for.
 */
#include "platform/media/AudioReader.hpp"

#include "platform/media/MediaDetail.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace zendry::platform {
namespace {

constexpr AVRational kMicroseconds{1, 1'000'000};

}  // namespace

struct AudioReader::State {
    media::InputHandle input;
    media::CodecContextHandle decoder;
    media::ResamplerHandle resampler;
    // Borrowed from input, which owns it, so it is valid only while input is open.
    AVStream* stream = nullptr;
    int streamIndex = 0;
    media::PacketHandle packet = media::makePacket();
    media::FrameHandle frame = media::makeFrame();
    int64_t skipUntil = 0;  // microseconds; samples before it are dropped after a seek
    bool draining = false;
    bool ended = false;

    // Once false it stays false until seek clears ended, so reading past the end does not go back
    // to the demuxer.
    bool decodeOne() {
        if (ended) return false;
        if (media::decodeNextFrame(input.get(), decoder.get(), streamIndex, packet.get(), frame.get(), draining,
                                   "Could not decode the sound"))
            return true;
        ended = true;
        return false;
    }
};

AudioReader::AudioReader(const std::filesystem::path& file, std::optional<int> streamIndex)
    : state_(std::make_unique<State>()) {
    av_log_set_level(AV_LOG_QUIET);
    auto& s = *state_;
    s.input = media::openInput(file, nullptr, media::kMovieFormats);
    if (streamIndex) {
        if (*streamIndex < 0 || *streamIndex >= static_cast<int>(s.input->nb_streams) ||
            s.input->streams[*streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            throw MediaError("No such sound stream", AVERROR_STREAM_NOT_FOUND);
        s.streamIndex = *streamIndex;
        media::keepOnlyStream(s.input.get(), s.streamIndex);
    } else {
        s.streamIndex = media::onlyStream(s.input.get(), AVMEDIA_TYPE_AUDIO, "No sound stream");
    }
    s.stream = s.input->streams[s.streamIndex];
    s.decoder = media::openDecoder(s.stream);
    if (s.decoder->sample_rate <= 0 || s.decoder->ch_layout.nb_channels <= 0)
        throw MediaError("The sound has no sample rate or channels", AVERROR_INVALIDDATA);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    media::check(swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_S16, sampleRate, &s.decoder->ch_layout,
                                     s.decoder->sample_fmt, s.decoder->sample_rate, 0, nullptr),
                 "Could not set up the resampler");
    s.resampler.reset(raw);
    media::check(swr_init(s.resampler.get()), "Could not set up the resampler");
}

AudioReader::~AudioReader() = default;

void AudioReader::seek(int64_t target) {
    auto& s = *state_;
    // A backward seek lands at or before the target, which is why read may have something to cut.
    // The target is first turned into stream ticks: 1,500,000 µs at a time base of 1/48,000 is
    // 72,000.
    media::check(av_seek_frame(s.input.get(), s.streamIndex, av_rescale_q(target, kMicroseconds, s.stream->time_base),
                               AVSEEK_FLAG_BACKWARD),
                 "Could not seek");
    avcodec_flush_buffers(s.decoder.get());
    // Initialising again drops samples still buffered from the old position, which would otherwise
    // come out ahead of the new ones.
    swr_init(s.resampler.get());
    s.skipUntil = target;
    s.draining = false;
    s.ended = false;
}

bool AudioReader::read(std::vector<int16_t>& samples) {
    auto& s = *state_;
    while (s.decodeOne()) {
        AVFrame* f = s.frame.get();
        const int64_t pts = f->best_effort_timestamp;
        int skip = 0;
        if (pts != AV_NOPTS_VALUE) {
            const int64_t start = av_rescale_q(pts, s.stream->time_base, kMicroseconds);
            const int64_t end = start + av_rescale(f->nb_samples, 1'000'000, f->sample_rate);
            // Without a seek skipUntil is 0, so frames wholly before time zero are dropped here
            // too.
            if (end <= s.skipUntil) {
                av_frame_unref(f);
                continue;
            }
            // Counted in output samples per channel: with skipUntil at 1,000,000 and a frame
            // starting at 990,000, the 10,000 µs between them are 480 samples.
            if (start < s.skipUntil) skip = static_cast<int>(av_rescale(s.skipUntil - start, sampleRate, 1'000'000));
        }
        // An upper bound, as the resampler may hold samples back; the vector is cut to the real
        // count below.
        const int room = swr_get_out_samples(s.resampler.get(), f->nb_samples);
        const size_t at = samples.size();
        samples.resize(at + static_cast<size_t>(std::max(room, 0)) * channels);
        uint8_t* out = reinterpret_cast<uint8_t*>(samples.data() + at);
        const int made = swr_convert(s.resampler.get(), &out, room, const_cast<const uint8_t**>(f->extended_data),
                                     f->nb_samples);
        av_frame_unref(f);
        media::check(made, "Could not convert the sound");
        const int kept = std::max(0, made - skip);
        if (skip > 0 && kept > 0)
            std::copy(samples.begin() + at + static_cast<size_t>(skip) * channels,
                      samples.begin() + at + static_cast<size_t>(made) * channels, samples.begin() + at);
        samples.resize(at + static_cast<size_t>(kept) * channels);
        s.skipUntil = 0;
        if (kept > 0) return true;
    }
    return false;
}

}  // namespace zendry::platform
