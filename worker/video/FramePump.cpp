#include "worker/video/FramePump.hpp"

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/video/VideoShare.hpp"
#include "platform/media/MediaError.hpp"
#include "worker/video/FrameProcessor.hpp"
#include "worker/video/FrameStore.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

namespace zendry {

int64_t frameCap(double fps, double durationSeconds) {
    const double frames = std::trunc(fps * durationSeconds);
    const double perSecond = std::trunc(fps);
    const double cap = 2 * frames + 10 * perSecond + 10;
    return std::isfinite(cap) && cap < 9e15 ? static_cast<int64_t>(cap) : int64_t(9e15);
}

namespace {

bool writeFrame(X264Child& child, PumpState& state, const uint8_t* frame, size_t size) {
    static constexpr uint8_t marker[6] = {'F', 'R', 'A', 'M', 'E', '\n'};
    if (!child.writeAll(marker, sizeof marker) || (size >= 2 && !child.writeAll(frame, size))) {
        state.abort = true;
        return false;
    }
    if (++state.fed == 1) child.markFirstFrameFed();
    const double now = systemUptime();
    if (now - state.lastReport > 0.4) {
        state.lastReport = now;
        if (state.progress)
            state.progress(std::min(static_cast<double>(state.fed) / static_cast<double>(state.expectedFrames), 1.0));
    }
    return true;
}

// The frames a first pass stored, written again slot by slot.
PumpResult replayFrames(const VideoPlan& plan, const FrameStore& store, X264Child& child, PumpState& state) {
    std::vector<uint8_t> buffer(static_cast<size_t>(plan.width) * plan.height * 3 / 2);
    PumpResult result;
    result.firstFrameTime = store.firstFrameTime();
    try {
        store.replay(buffer.data(), [&](const uint8_t* frame) { return writeFrame(child, state, frame, buffer.size()); });
    } catch (const std::system_error&) {
        throw ZendryError(refusals::videoEncodeFailed());
    }
    result.frames = state.fed;
    return result;
}

}  // namespace

PumpResult pumpFrames(const VideoSource& source, const VideoPlan& plan, X264Child& child, PumpState& state,
                      FrameStore* store) {
    const auto& probe = source.probe;
    if (!probe.rotation) throw ZendryError(refusals::videoTilted());
    if (store && store->complete()) return replayFrames(plan, *store, child, state);

    const double fps = plan.fps();
    const double interval = 1.0 / fps;
    const double largestGap = interval + 120.0;
    const int64_t cap = frameCap(fps, probe.durationSeconds);

    std::optional<FrameProcessor> processor;
    std::vector<uint8_t> buffer;
    double t0 = 0;
    int64_t emitted = 0;
    int64_t decoded = 0;  // frames read, left-out ones included
    int64_t shown = 0;    // of them, the frames that fill at least one slot
    bool heldLeftOut = false, newestLeftOut = false;
    bool skipFailed = false;

    // A slot shows the frame on screen at its middle: a frame that starts at `t` is too late for the slots
    // before slotsBefore(t). A slot so shows the frame the source shows for most of it: a phone's frame
    // that comes a few milliseconds late is not pushed a whole slot back (a repeat, then a frame left out),
    // as a choice by the slot's start would.
    auto untilOf = [&](double t) { return t - interval / 2 + videoshare::frameTimeTolerance; };
    auto slotsBefore = [&](double t) -> double {
        const double u = untilOf(t);
        double k = std::ceil((u - t0) / interval);
        if (!(k > 0)) return 0;
        if (k > 9e15) return k;
        // The same sums as fillUpTo's, so both agree on every boundary.
        while (k > 0 && t0 + interval * (k - 1) >= u) --k;
        while (t0 + interval * k < u) ++k;
        return k;
    };
    // A frame shown from `seconds` until `laterSeconds` or later that fills no slot (once the first frame
    // laid the slots).
    auto unseen = [&](double seconds, double laterSeconds) {
        return processor && std::isfinite(seconds) && std::isfinite(laterSeconds) && seconds > t0 &&
               slotsBefore(seconds) == slotsBefore(laterSeconds);
    };

    PumpResult result;
    try {
        platform::VideoFrameReader::Options options;
        options.streamIndex = source.video.value_or(0);
        options.fullRange = probe.fullRange;
        options.toneMapHLG = probe.colour == VideoProbe::Colour::hlg;
        // The reader scales to the plan's size before the turn in its conversion pass, so the processor
        // only turns and splits the planes.
        const bool sideways = *probe.rotation == 90 || *probe.rotation == 270;
        options.width = sideways ? plan.height : plan.width;
        options.height = sideways ? plan.width : plan.height;
        if (state.leaveOutUnseen) options.unseen = [&](double seconds, double laterSeconds) {
            return unseen(seconds, laterSeconds);
        };
        result.reader = std::make_unique<platform::VideoFrameReader>(source.url, options);
    } catch (const platform::MediaError&) {
        throw ZendryError(refusals::videoNoPicture());
    }
    auto& reader = *result.reader;

    auto finish = [&] {
        result.frames = emitted;
        result.sourceFrames = decoded;
        result.leftOut = reader.leftOutFrames();
        result.skipFailed = skipFailed || reader.skipFailed();
    };
    auto refuseTiming = [&]() {
        reader.cancel();
        throw ZendryError(refusals::videoTimestamps());
    };
    // Fills with the held frame the slots whose middle comes before `t` (the next frame's start, or the end)
    // by more than the tolerance; false once x264 ended or when a left-out frame would fill one.
    auto fillUpTo = [&](double t) -> bool {
        const double until = untilOf(t);
        const double need = std::ceil((until - t0) / interval) - static_cast<double>(emitted);
        if (need > static_cast<double>(cap - emitted) || interval * need > largestGap) refuseTiming();
        if (t0 + interval * static_cast<double>(emitted) >= until) return true;
        int64_t n = 0;
        while (t0 + interval * static_cast<double>(emitted + n) < until) ++n;
        if (heldLeftOut) {
            skipFailed = true;
            return false;
        }
        processor->process(reader.held(), buffer.data());
        ++shown;
        if (store) store->add(buffer.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            if (!writeFrame(child, state, buffer.data(), buffer.size())) return false;
            ++emitted;
        }
        return true;
    };

    // A frame's slots are known once the next frame's time is read: the reader holds the frame before the
    // newest one, and converts it only when it fills a slot.
    while (const auto frame = reader.next()) {
        if (!std::isfinite(frame->seconds)) refuseTiming();
        ++decoded;
        heldLeftOut = newestLeftOut;
        newestLeftOut = frame->leftOut;
        if (!processor) {
            processor.emplace(frame->width, frame->height, *probe.rotation, plan.width, plan.height);
            buffer.resize(static_cast<size_t>(plan.width) * plan.height * 3 / 2);
            t0 = frame->seconds;
            result.firstFrameTime = t0;
            continue;
        }
        if (!fillUpTo(frame->seconds)) {
            finish();
            return result;
        }
    }
    // A damaged source stops here: its last good frame is not repeated to the track's end, and the pass
    // runner reports the reader's failure.
    if (!processor || reader.failed() || reader.skipFailed()) {
        finish();
        return result;
    }
    heldLeftOut = newestLeftOut;
    const double end = source.trackEnd < t0 ? t0 : source.trackEnd;
    const bool whole = fillUpTo(end);
    finish();
    if (result.skipFailed) return result;
    // Frames whose times collapse onto a few slots would give a copy that lost most of its picture.
    if (whole && 2 * shown < std::min(decoded, emitted)) refuseTiming();
    if (whole && store) store->finish(t0);
    return result;
}

}  // namespace zendry
