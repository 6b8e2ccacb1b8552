/*
 * Joins an encoded picture stream and, when asked, the source's sound into one MP4 file, then
 * judges the result. The muxer is driven in a fixed order: picture, writer, sound, begin, a loop
 * of steps, finish. An interrupt callback shares the clock variables of that run, so the stall and
 * finishing limits also act inside blocked calls. The check afterwards reads the file afresh and
 * compares it with the plan and the source.
 */
#include "worker/video/VideoMux.hpp"

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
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

// A sound track's length counted from its packets where the container counts them, so that broken times
// cannot hide lost sound; its duration otherwise.
double soundSeconds(const platform::AudioStreamFacts& a) {
    // The calculation runs in double, so large counts cannot overflow an int: 1,000 packets of
    // 1,024 samples at 48,000 Hz give 21.33 s.
    if (a.packets > 0 && a.samplesPerPacket > 0 && a.sampleRate > 0)
        return static_cast<double>(a.packets) * a.samplesPerPacket / a.sampleRate;
    return a.durationSeconds;
}

}  // namespace

platform::AudioLegSettings audioLegSettings(const VideoSource& source, const VideoRules::Audio& rules,
                                            double offsetSeconds) {
    const auto& probe = source.probe;
    platform::AudioLegSettings s;
    s.source = source.url;
    s.streamIndex = source.audio.value_or(0);
    s.offsetSeconds = offsetSeconds;
    s.passThrough = probe.audioIsAAC && probe.audioChannels <= 2 && probe.audioBitsPerSecond >= 1 &&
                    probe.audioBitsPerSecond <= rules.passthroughMaxKbps * 1000;
    const platform::AudioStreamFacts* facts = nullptr;
    for (const auto& a : source.facts.audio)
        if (a.index == s.streamIndex) facts = &a;
    const bool described = facts && facts->channels > 0;
    s.channels = !described || facts->channels >= 2 ? 2 : 1;
    // 22,050 Hz is raised to 32,000, and a stream without a description gets 48,000. The upper
    // limit on the next line spares pass-through sound, so 96,000 Hz stays as it is there and
    // becomes 48,000 when re-encoded.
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
    // Once set it stays set, so later callbacks interrupt too, and the loop below can tell a stall
    // from a real sound failure.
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
    // A first frame at 1 ms or earlier counts as starting at 0 and gives the sound no offset:
    // 0.0005 becomes 0, while 0.04 stays 0.04.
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
        // A sound step cut short by the stall limit is a failure of the whole run; it must not
        // become MuxAudioError, which would start a second mux without sound.
        if (step == platform::Mp4Muxer::Step::audioFailed) {
            (stalled ? runFailed : audioFailed) = true;
            break;
        }
        if (step == platform::Mp4Muxer::Step::videoFailed) {
            runFailed = true;
            break;
        }
        samplesRead.add();
        // Sound and picture samples alike restart the 120 s; before the first one, the time runs
        // from the top of the function.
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
        // Read before cancel(), so the text describes the failure itself; "-" is passed on as "no
        // error".
        const std::string writerError = muxer.writerError();
        muxer.cancel();
        if (audioFailed && withAudio) throw MuxAudioError();
        classifyVideoFailure(compressor, writerError == "-" ? "no error" : writerError, 142);
    }
    finishDeadline = systemUptime() + finishSeconds;
    try {
        muxer.finish();
    } catch (...) {
        // Past the deadline, the exception is put down to the time limit and reported as 146
        // without a cause; an earlier one keeps its own cause under 147.
        if (systemUptime() > *finishDeadline) {
            muxer.cancel();
            classifyVideoFailure(compressor, std::exception_ptr(), 146);
        }
        classifyVideoFailure(compressor, std::current_exception(), 147);
    }
}

// Takes the smaller of the sound's length and the picture time left after its start. With the
// picture at 0–10 s, sound of 8 s starting at 4 gives min(8, 6) = 6; a start past the end is moved
// to the end and gives 0.
double soundUnderPicture(const VideoSource& source) {
    if (!source.audio) return 0;
    for (const auto& a : source.facts.audio) {
        if (a.index != *source.audio) continue;
        const double length = soundSeconds(a);
        if (!std::isfinite(length)) return 0;
        // A start outside the picture (or not known) counts as the picture's start.
        const double start = std::isfinite(a.startSeconds)
                                 ? std::clamp(a.startSeconds, source.trackStart, source.trackEnd)
                                 : source.trackStart;
        return std::max(0.0, std::min(length, source.trackEnd - start));
    }
    return 0;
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
    // Missing sound passes even when planned, because the route may have muxed without it.
    if (plan.passesAudio ? facts.audio.size() > 1 : !facts.audio.empty()) return false;
    // Kept sound must not have lost most of what plays under the picture.
    if (!facts.audio.empty()) {
        const double expected = soundUnderPicture(source);
        const double kept = soundSeconds(facts.audio.front());
        // Written as a negated >= so that a length that is not a number fails too. With 60 s
        // expected, 30 s are enough.
        if (expected >= 1.0 && !(kept >= 0.5 * expected)) return false;
    }
    // The copy is judged by its picture: the container's duration is that of its longest track.
    const double reference = source.probe.durationSeconds;
    if (!std::isfinite(v.durationSeconds)) return false;
    // The 1 s floor rules up to 50 s; beyond that 2 % is larger, so a 600 s source allows 12 s
    // either way.
    return std::fabs(v.durationSeconds - reference) <= std::max(0.02 * reference, 1.0);
}

}  // namespace zendry
