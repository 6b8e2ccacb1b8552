#include "worker/video/VideoMux.hpp"

#include "core/jobs/Refusals.hpp"
#include "core/jobs/ZendryError.hpp"
#include "platform/media/MediaError.hpp"
#include "platform/media/MediaInspection.hpp"
#include "platform/media/Mp4Muxer.hpp"
#include "worker/video/X264Child.hpp"
#include "worker/video/X264Pass.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zendry {
namespace {

constexpr double stallSeconds = 120.0;
constexpr double finishSeconds = 300.0;

bool muxHookSet() {
    const char* hook = std::getenv("ZENDRY_VIDEO_TEST_MUX_FAIL");
    return hook && (std::string_view(hook) == "1" || std::string_view(hook) == "disk");
}

}  // namespace

platform::AudioLegSettings audioLegSettings(const VideoSource& source, const VideoRules::Audio& rules,
                                            double offsetSeconds) {
    const auto& probe = source.probe;
    platform::AudioLegSettings s;
    s.source = source.url;
    s.streamIndex = source.audio.value_or(0);
    s.offsetSeconds = offsetSeconds;
    s.durationSeconds = probe.durationSeconds;
    s.passThrough = probe.audioIsAAC && probe.audioChannels <= 2 && probe.audioBitsPerSecond >= 1 &&
                    probe.audioBitsPerSecond <= rules.passthroughMaxKbps * 1000;
    const platform::AudioStreamFacts* facts = nullptr;
    for (const auto& a : source.facts.audio)
        if (a.index == s.streamIndex) facts = &a;
    const bool described = facts && facts->channels > 0;
    s.channels = !described || facts->channels >= 2 ? 2 : 1;
    int rate = described && facts->sampleRate > 0 ? std::max(facts->sampleRate, 32'000) : described ? 32'000 : 48'000;
    if (!s.passThrough) rate = std::min(rate, 48'000);
    s.sampleRate = rate;
    s.bitRate = rules.kbps * 1000;
    if (s.channels == 1) s.bitRate = std::min<int64_t>(s.bitRate, 96'000);
    return s;
}

void muxVideo(Compressor& compressor, const std::filesystem::path& videoFile, const VideoSource& source,
              const VideoRules& rules, const VideoPlan& plan, double firstFrameTime,
              const std::filesystem::path& output, bool withAudio) {
    // The time limits, read by FFmpeg's interrupt callback inside any blocked read or write.
    double lastChange = systemUptime();
    bool stalled = false;
    std::optional<double> finishDeadline;
    platform::Mp4Muxer muxer([&] {
        const double now = systemUptime();
        if (finishDeadline) return now > *finishDeadline;
        if (now - lastChange > stallSeconds) stalled = true;
        return stalled;
    });

    bool hasPicture = false;
    try {
        hasPicture = muxer.openVideo(videoFile, plan.fpsNumerator, plan.fpsDenominator);
    } catch (...) {
        classifyVideoFailure(compressor, std::current_exception(), 95);
    }
    if (!hasPicture) throw ZendryError(refusals::videoEncodeFailed());
    try {
        muxer.createWriter(output);
    } catch (...) {
        classifyVideoFailure(compressor, std::current_exception(), 44);
    }
    const double offset = firstFrameTime > 0.001 ? firstFrameTime : 0.0;
    if (withAudio && source.audio) {
        try {
            muxer.addAudio(audioLegSettings(source, rules.audio, offset));
        } catch (const platform::MediaError&) {
            throw MuxAudioError();
        }
    }
    try {
        muxer.begin();
    } catch (...) {
        classifyVideoFailure(compressor, std::current_exception(), 96);
    }

    CountBox samplesRead, videoSamples;
    bool runFailed = false, audioFailed = false;
    const bool hook = muxHookSet();
    while (true) {
        const auto step = muxer.step();
        if (step == platform::Mp4Muxer::Step::done) break;
        if (step == platform::Mp4Muxer::Step::audioFailed) {
            (stalled ? runFailed : audioFailed) = true;
            break;
        }
        if (step == platform::Mp4Muxer::Step::videoFailed) {
            runFailed = true;
            break;
        }
        samplesRead.add();
        lastChange = systemUptime();
        if (step == platform::Mp4Muxer::Step::video) {
            videoSamples.add();
            if (hook && videoSamples.count() == 5) {
                muxer.failLeg(false);
                runFailed = true;
                break;
            }
        }
    }
    if (runFailed || audioFailed) {
        writeDiagnostic(std::string("mux failed (") + (audioFailed ? "audio" : "video") + "): writer " +
                        muxer.writerError() + ", video reader " + muxer.videoReaderError() + ", audio reader " +
                        muxer.audioReaderError() + "\n");
        const std::string writerError = muxer.writerError();
        muxer.cancel();
        if (audioFailed && withAudio) throw MuxAudioError();
        classifyVideoFailure(compressor, writerError == "-" ? "no error" : writerError, 142);
    }
    finishDeadline = systemUptime() + finishSeconds;
    try {
        muxer.finish();
    } catch (...) {
        if (systemUptime() > *finishDeadline) {
            muxer.cancel();
            classifyVideoFailure(compressor, std::exception_ptr(), 146);
        }
        classifyVideoFailure(compressor, std::current_exception(), 147);
    }
}

bool checkMuxedVideo(const std::filesystem::path& file, const VideoPlan& plan, const VideoSource& source) {
    platform::MediaFacts facts;
    try {
        facts = platform::inspectMedia(file);
    } catch (const platform::MediaError&) {
        return false;
    }
    if (facts.video.size() != 1) return false;
    const auto& v = facts.video.front();
    if (v.codecTag != static_cast<uint32_t>('a' | ('v' << 8) | ('c' << 16) | ('1' << 24))) return false;
    if (!std::isfinite(v.width) || !std::isfinite(v.height)) return false;
    if (std::lround(v.width) != plan.width || std::lround(v.height) != plan.height) return false;
    if (plan.passesAudio ? facts.audio.size() > 1 : !facts.audio.empty()) return false;
    const double reference = source.probe.durationSeconds;
    if (!std::isfinite(facts.durationSeconds)) return false;
    return std::fabs(facts.durationSeconds - reference) <= std::max(0.02 * reference, 1.0);
}

}  // namespace zendry
