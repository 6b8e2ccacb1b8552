/*
 * Runs one x264 encoding pass from start to verdict and turns its failures into the sentences the
 * user sees. A pass spawns the child, starts a watchdog thread on it, writes the stream header,
 * pumps the frames, then closes the input, reaps the child and joins the watchdog before judging
 * the outcome. The watchdog and the pumping thread share the child and a stop flag, so the thread
 * has to be joined before either goes out of scope. Failures without a more specific sentence go
 * through the classifier, which separates a full disk from an encoder failure.
 */
#include "worker/video/X264Pass.hpp"

#include "base/ZendryError.hpp"
#include "core/files/DiskSpace.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/video/NumberText.hpp"
#include "core/video/X264Arguments.hpp"
#include "core/video/X264Pin.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/video/FramePump.hpp"
#include "worker/video/X264Child.hpp"

#include <cmath>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace zendry {

std::optional<platform::VerifiedExecutable> locateX264() {
    // A file beside the worker that fails the check does not end the search: the variable is still
    // tried. An empty variable counts as unset.
    if (auto beside = x264pin::verified(toollookup::ownFolder() / "x264")) return beside;
    if (const char* named = std::getenv("ZENDRY_X264"); named && *named) return x264pin::verified(named);
    return std::nullopt;
}

int64_t expectedFrames(double durationSeconds, const VideoPlan& plan) {
    // For example, 10 s at 30000/1001 gives 299.7, so 300 frames.
    const double frames = std::round(durationSeconds * plan.fpsNumerator / plan.fpsDenominator);
    // Catches NaN and infinity too, which must not reach the integer cast below.
    if (!std::isfinite(frames) || frames < 1) return 1;
    // Converting a double outside the int64_t range is undefined, so huge values are capped first.
    return frames > 9e15 ? int64_t(9e15) : static_cast<int64_t>(frames);
}

void writeDiagnostic(const std::string& line) {
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        // An interrupted write is repeated and a short one continues from where it stopped; any
        // other failure drops the rest silently, so a broken standard error cannot change the
        // outcome of a pass.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void classifyVideoFailure(Compressor& compressor, const std::string& description, int line) {
    writeDiagnostic("copy failed at VideoMux/X264Run line " + numbertext::integer(line) + ": " + description + "\n");
    const char* hook = std::getenv("ZENDRY_VIDEO_TEST_MUX_FAIL");
    const bool full = diskspace::isNearlyFull(compressor.scratch()) || (hook && std::string_view(hook) == "disk");
    if (full) {
        // Set before the throw, so the run state still tells of the full disk after the exception
        // has been handled.
        compressor.runState->diskFilled = true;
        throw ZendryError(refusals::diskFull());
    }
    throw ZendryError(refusals::videoEncodeFailed());
}

// Rethrows the stored error to read its text, then tests the error itself for lack of space.
// Otherwise the string overload decides from the scratch volume; a null pointer takes that path as
// "no error".
void classifyVideoFailure(Compressor& compressor, std::exception_ptr error, int line) {
    std::string description = "no error";
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            description = e.what();
        } catch (...) {
            description = "unknown error";
        }
        if (diskspace::isOutOfSpace(error)) {
            writeDiagnostic("copy failed at VideoMux/X264Run line " + numbertext::integer(line) + ": " + description +
                            "\n");
            compressor.runState->diskFilled = true;
            throw ZendryError(refusals::diskFull());
        }
    }
    classifyVideoFailure(compressor, description, line);
}

PassResult runX264Pass(Compressor& compressor, const VideoSource& source, const VideoPlan& plan,
                       const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::function<void(double)>& progress, FrameStore* store, bool leaveOutUnseen) {
    // A pass made again (below) reports no progress until it passes what the first attempt reported.
    double reported = 0;
    // Lives outside the retry loop, so the highest value reported survives a restart: after 0.4, a
    // second attempt's 0.1 is dropped.
    const std::function<void(double)> forward = [&](double f) {
        if (f < reported) return;
        reported = f;
        if (progress) progress(f);
    };
    bool skipFailed = false;
    while (true) {
        auto child = X264Child::spawn(program, arguments);
        if (!child) throw ZendryError(refusals::videoEncodeFailed());

        PumpState state;
        state.progress = forward;
        state.expectedFrames = expectedFrames(source.probe.durationSeconds, plan);
        state.leaveOutUnseen = leaveOutUnseen && !skipFailed;
        const std::string header = x264arguments::y4mHeader(plan);

        FlagBox stop;
        // Started before the header is written, because that write can already block on a child
        // that does not read; killing the child makes it fail instead of hanging.
        std::thread watchdog([&] { child->watch(stop); });
        auto stopWatchdog = [&] {
            stop.set();
            if (watchdog.joinable()) watchdog.join();
        };

        PumpResult pumped;
        if (child->writeAll(reinterpret_cast<const uint8_t*>(header.data()), header.size())) {
            try {
                pumped = pumpFrames(source, plan, *child, state, store);
            } catch (...) {
                // The child is killed since its output is incomplete, and reaped before the pump's
                // exception continues unchanged.
                child->closeInput();
                child->kill();
                child->finish();
                stopWatchdog();
                throw;
            }
        }
        if (pumped.skipFailed && !state.abort && !child->stalled()) {
            // Frames were left out on a stream whose decoder order the packets' times did not foretell: what
            // x264 took may differ from the stream decoded whole, so the pass starts again decoding every
            // frame. A store that recorded it is given up, so the next pass decodes too.
            writeDiagnostic("video reader: frames left out on a stream whose times disagree; decoding every frame\n");
            child->closeInput();
            child->kill();
            child->finish();
            stopWatchdog();
            if (store) store->remove();
            skipFailed = true;
            continue;
        }
        if ((state.abort || child->stalled()) && pumped.reader) pumped.reader->cancel();
        // Closing the input tells x264 that no more frames come, so it can finish its output. The
        // watchdog stays active until the child is reaped, which covers a stall in this last phase
        // too.
        child->closeInput();
        const auto exit = child->finish();
        stopWatchdog();

        // Checked first, because a child killed for stalling also ends with a bad status and would
        // otherwise be reported as an ordinary encoder failure.
        if (child->stalled()) throw ZendryError(refusals::videoStalled());
        if (pumped.reader && pumped.reader->failed()) {
            writeDiagnostic("video reader failed: " + pumped.reader->failure() + "\n");
            throw ZendryError(refusals::videoNoPicture());
        }
        // A clean exit is not enough: with no frame fed, as after a failed header write, the pass
        // still counts as failed.
        if (exit.status == 0 && state.fed > 0) {
            if (progress) progress(1.0);
            return {state.fed, exit.cpuSeconds, pumped.firstFrameTime, pumped.sourceFrames, pumped.leftOut,
                    skipFailed};
        }
        std::string tail;
        for (const auto& line : child->tail(8)) tail += (tail.empty() ? "" : " | ") + line;
        writeDiagnostic("x264 exited " + numbertext::integer(exit.status) + " after " +
                        numbertext::integer(state.fed) + " frames: " + tail + "\n");
        classifyVideoFailure(compressor, std::exception_ptr(), 170);
    }
}

}  // namespace zendry
