/*
 * Turns one source video into a smaller MP4 in the scratch folder, or reports that the source is
 * light enough already. Control runs straight down: open, plan, check room, encode in one or two
 * x264 passes, mux, verify, rename, then look at the source again. The passes share a frame store
 * and the choice to leave unseen frames out. Failures leave as exceptions, and a cleanup guard
 * clears the folder on the way out unless it has been disarmed.
 */
#include "base/ZendryError.hpp"
#include "core/files/DiskSpace.hpp"
#include "core/files/FileSize.hpp"
#include "core/process/WorkLimits.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/video/NumberText.hpp"
#include "core/video/VideoChanges.hpp"
#include "core/video/VideoPlanner.hpp"
#include "core/video/VideoProgress.hpp"
#include "core/video/VideoRefusal.hpp"
#include "core/video/VideoRules.hpp"
#include "core/video/X264Arguments.hpp"
#include "platform/media/Mp4Boxes.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/video/FrameStore.hpp"
#include "worker/video/VideoMux.hpp"
#include "worker/video/VideoSource.hpp"
#include "worker/video/X264Child.hpp"
#include "worker/video/X264Pass.hpp"

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry {
namespace {

using numbertext::fixed;
using numbertext::integer;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string colourName(VideoProbe::Colour colour) {
    switch (colour) {
    case VideoProbe::Colour::sdr709: return "sdr709";
    case VideoProbe::Colour::hlg: return "hlg";
    case VideoProbe::Colour::unproven: return "unproven";
    case VideoProbe::Colour::older: return "older";
    }
    return "unproven";
}

// Clears what the passes and the muxer wrote when the route fails after them (unless ZENDRY_KEEP_SCRATCH
// asks to keep it): a failed copy leaves no stream, statistics or half-made file behind.
class FailureCleanup {
public:
    explicit FailureCleanup(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~FailureCleanup() {
        if (armed_ && !keepsScratch()) scratchlayout::removeIntermediates(folder_, "");
    }
    // A copy would clear the folder a second time, even after the original was disarmed.
    FailureCleanup(const FailureCleanup&) = delete;
    FailureCleanup& operator=(const FailureCleanup&) = delete;
    void disarm() { armed_ = false; }

private:
    std::filesystem::path folder_;
    bool armed_ = true;
};

// The video route's result: a copy is published only when the rules find it light enough; otherwise, as when
// no copy is made at all, the source is already light.
RouteResult videoResult(const VideoRules& rules, std::optional<std::filesystem::path> artifact = std::nullopt,
                        std::optional<std::string> message = std::nullopt) {
    RouteResult result;
    result.artifact = std::move(artifact);
    result.message = std::move(message);
    result.publishRule.lighterThan = rules.publish.lighterThan;
    result.publishRule.unchangedMessage = refusals::videoAlreadyLight();
    return result;
}

}  // namespace

// `facts` must have been taken before anything here reads the source: step 5 compares size and
// time against them to notice a change.
RouteResult Compressor::compressVideo(const std::filesystem::path& source, const SourceFacts& facts) {
    // A write to an x264 that has already ended must fail with an error and not end the worker by
    // SIGPIPE.
    X264Child::ignoreBrokenPipes();

    // 1. The source, read in place and never opened for writing.
    const int64_t sourceBytes = facts.bytes;
    if (sourceBytes < 1) throw ZendryError(refusals::emptyFile());
    if (::access(source.c_str(), R_OK) != 0 || !std::filesystem::is_regular_file(source))
        throw ZendryError(refusals::unreadableSource());
    const auto rules = videoshare::loadRules(toollookup::ownFolder() / "ZendryWorker");
    if (!rules) throw ZendryError(refusals::videoUnavailable());
    const VideoSource opened = openVideoSource(source, sourceBytes);

    // 2. The plan; an already light source is left as it is before anything is written.
    const auto planned = videoplanner::plan(opened.probe, *rules, WorkLimits::standard.scratchBytes);
    // Already light is the one refusal that ends normally; the others become an error with their
    // own sentence.
    if (const auto* refusal = std::get_if<VideoRefusal>(&planned)) {
        if (*refusal == VideoRefusal::alreadyLight) return videoResult(*rules);
        throw ZendryError(videorefusal::sentence(*refusal));
    }
    const VideoPlan& plan = std::get<VideoPlan>(planned);
    const auto x264 = locateX264();
    if (!x264) throw ZendryError(refusals::videoUnavailable());

    // One kb/s is 125 bytes per second, so 2,000 kb/s over 60 s is expected to take 15,000,000
    // bytes.
    const int64_t expected = plan.expectedBytes.value_or(
        static_cast<int64_t>(opened.probe.durationSeconds * (static_cast<double>(plan.videoKbps) * 125.0)));
    // The raw stream and the muxed copy lie side by side, hence twice the size, plus 1 GB: 15 MB
    // expected asks for 1.03 GB free. When the free space cannot be read, the check is skipped.
    if (const auto free = diskspace::available(scratch())) {
        if (static_cast<double>(*free) < 2.0 * static_cast<double>(expected) + 1'000'000'000.0)
            throw ZendryError(refusals::videoNoRoom());
    }

    // 3. The passes.
    const auto totalClock = std::chrono::steady_clock::now();
    const std::filesystem::path folder = scratch();
    const auto videoFile = folder / videoStreamFileName;
    const auto stats = folder / "pass.log";
    // Declared before the store, so when an exception unwinds the store is destroyed first and the
    // folder is cleared after it.
    FailureCleanup cleanup(folder);
    writeProgress(0);
    std::vector<std::pair<int, std::vector<std::string>>> passes;
    if (plan.mode == "crf") {
        passes.push_back({1, x264arguments::constantQuality(plan, videoFile)});
    } else {
        // The first pass is given no video file: it leaves statistics, which the second reads to
        // write the stream.
        passes.push_back({1, x264arguments::firstPass(plan, stats)});
        passes.push_back({2, x264arguments::secondPass(plan, stats, videoFile)});
    }
    // The first of two passes keeps its frames for the second when they fit beside the copy in scratch.
    const int64_t slots = expectedFrames(opened.probe.durationSeconds, plan);
    // A frame takes one and a half bytes per pixel: 1920 × 1080 gives 3,110,400. Widening the
    // width first keeps the product out of int. A single pass has no later pass to keep frames
    // for, so its budget is 0.
    FrameStore store(folder, static_cast<size_t>(plan.width) * plan.height * 3 / 2,
                     passes.size() < 2 ? 0
                                       : FrameStore::budget(WorkLimits::video.scratchBytes, expected, slots, plan.width,
                                                            plan.height, diskspace::available(folder)));
    std::vector<double> passSeconds;
    double cpuSeconds = 0;
    int64_t frames = 0;
    double firstFrameTime = 0;
    // Once leaving unseen frames out failed on this source, later passes decode every frame from the start.
    bool leaveOutUnseen = true;
    for (const auto& [number, arguments] : passes) {
        const auto passClock = std::chrono::steady_clock::now();
        const int pass = number;
        const auto result = runX264Pass(*this, opened, plan, x264->runnablePath(), arguments, [&, pass](double f) {
            writeProgress(videoprogress::overall(plan.mode, pass, f));
        }, &store, leaveOutUnseen);
        if (result.skipFailed) leaveOutUnseen = false;
        passSeconds.push_back(secondsSince(passClock));
        cpuSeconds += result.cpuSeconds;
        // Both are overwritten, so the last pass, which wrote the stream, decides them; the
        // processor time above is summed.
        frames = result.frames;
        firstFrameTime = result.firstFrameTime;
    }
    // The kept frames go before muxing, which gives their room to the copy.
    store.remove();
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(videoFile, error);
        if (error || size < 1) classifyVideoFailure(*this, std::exception_ptr(), 55);
    }

    // 4. The copy: muxed (without the sound when the sound cannot be taken), checked, renamed.
    const auto muxClock = std::chrono::steady_clock::now();
    const auto out = folder / "out.mp4";
    const auto artifact = folder / "result.mp4";
    bool audioDropped = false;
    if (opened.audio) {
        try {
            muxVideo(*this, videoFile, opened, *rules, plan, firstFrameTime, out, true);
        } catch (const MuxAudioError&) {
            // The half-made file is removed and muxing starts over from the same stream. The
            // second call cannot throw MuxAudioError, since that needs `withAudio`.
            std::error_code ignored;
            std::filesystem::remove(out, ignored);
            audioDropped = true;
            muxVideo(*this, videoFile, opened, *rules, plan, firstFrameTime, out, false);
        }
    } else {
        muxVideo(*this, videoFile, opened, *rules, plan, firstFrameTime, out, false);
    }
    // The movie box must come before the media data so that a player can start before the whole
    // file has arrived.
    if (!checkMuxedVideo(out, plan, opened) || !platform::mp4boxes::movieBoxPrecedesData(out))
        classifyVideoFailure(*this, std::exception_ptr(), 205);
    // The final name appears only after the checks; both names are in one folder, so the rename
    // copies no data.
    std::filesystem::rename(out, artifact);
    writeProgress(1.0);

    // 5. The source must not have changed while it was read.
    struct stat now{};
    if (::stat(source.c_str(), &now) != 0)
        throw std::filesystem::filesystem_error("Could not read the source again", source,
                                                std::error_code(errno, std::generic_category()));
    // Nanoseconds are compared too, so a rewrite of equal length within the same second can be
    // noticed.
    if (now.st_size != facts.bytes || now.st_mtim.tv_sec != facts.modified.tv_sec ||
        now.st_mtim.tv_nsec != facts.modified.tv_nsec)
        throw ZendryError(refusals::sourceChanged());
    const int64_t resultBytes = fileSize(artifact);

    // 6. One summary line, built whole.
    const auto& probe = opened.probe;
    std::string line = "video: " + integer(probe.displayWidth()) + "x" + integer(probe.displayHeight()) + "@" +
                       fixed(probe.fps, 3) + " " + colourName(probe.colour) + " " + fixed(probe.durationSeconds, 1) +
                       "s -> " + integer(plan.width) + "x" + integer(plan.height) + "@" + fixed(plan.fps(), 3) + " " +
                       plan.mode + " " + integer(plan.videoKbps) + "kbps, " + integer(frames) + " frames, " +
                       integer(sourceBytes) + " -> " + integer(resultBytes) + " bytes, passes [";
    for (size_t i = 0; i < passSeconds.size(); ++i) line += (i ? ", \"" : "\"") + fixed(passSeconds[i], 1) + "s\"";
    // The mux time also covers the check, the rename and the second look at the source, which lie
    // after its clock's start.
    line += "], x264 cpu " + fixed(cpuSeconds, 1) + "s, mux " + fixed(secondsSince(muxClock), 1) + "s, total " +
            fixed(secondsSince(totalClock), 1) + "s\n";
    writeDiagnostic(line);
    // From here the folder must survive, because the artifact in it is still to be published.
    cleanup.disarm();

    // 7. The run publishes it when it is light enough.
    return videoResult(*rules, artifact, VideoChanges::make(probe, plan, audioDropped).sentence());
}

}  // namespace zendry
