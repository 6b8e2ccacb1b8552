#pragma once

#include "core/imaging/ImageFormat.hpp"
#include "core/imaging/LegacyRaster.hpp"
#include "core/jobs/PNGRoute.hpp"
#include "core/jobs/WorkerRequest.hpp"
#include "core/jobs/WorkerResult.hpp"
#include "platform/process/ChildProcess.hpp"
#include "worker/driver/RouteResult.hpp"
#include "worker/driver/RunState.hpp"
#include "worker/driver/ScratchFolder.hpp"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zendry {

// The facts of the user's file read at the start of a run (the video route gets them, as no private copy
// is made of a video).
struct SourceFacts {
    bool isRegularFile = false;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    int64_t bytes = 0;
    timespec modified{};
    dev_t device = 0;
    ino_t inode = 0;
};

// One accepted request and the shared records of its run. A plain value: copies share the run state, the
// detail budget and the open scratch folder.
struct Compressor {
    using Clock = std::chrono::steady_clock;

    WorkerRequest request;
    // The start of every run-wide deadline.
    Clock::time_point started;
    std::shared_ptr<RunState> runState;
    std::shared_ptr<DetailBudget> detailBudget;
    std::shared_ptr<const ScratchFolder> scratchFolder;

    // Never fails; a scratch folder that may not be used fails the first write into it.
    explicit Compressor(WorkerRequest request);

    std::filesystem::path scratch() const { return request.scratch; }
    // "source-copy." plus the source's extension in its own letter case ("source-copy." without one).
    std::filesystem::path sourceCopyURL() const;
    // started + the request time budget.
    Clock::time_point routeDeadline() const;

    // The run with its disk-full rules (below); throws.
    WorkerResult result();
    // The source to a result: intake, private copy, route, publish decision; throws.
    WorkerResult run();
    // A route's result checked and decided: the file must be a plain one with one name and not empty; then
    // the publish decision, and the intermediates cleared that the outcome leaves no use for; throws.
    WorkerResult publish(const RouteResult& made, int64_t originalBytes, bool legacyRaster);

    // Writes the one-line progress file atomically; a failure is ignored.
    void writeProgress(double fraction) const;
    // For routes that get no usable width and height: refuses a PNG whose header names a side over 200,000
    // pixels with that size, anything else as of unknown size. Never returns.
    [[noreturn]] void sourceDimensions() const;
    // Runs djpeg over the working copy: a positive status, or a death by a signal, refuses the file as a
    // damaged JPEG; a run stopped at its deadline passes.
    void checkJPEGDecodes() const;

    // Runs one outside program by its full path: no shell, an empty environment, in the worker's process group.
    // Standard output goes to `output` (created 0600; truncated, or appended to) and standard error to
    // /dev/null; without an output both go to codec.log. Returns how it ended: stopped for `time` when the
    // runner killed it at the deadline (or did not start it past it), for `memory` at the memory ceiling
    // (toolStatus gives the numbers of the encoders' protocol). Throws "Could not start <file name>." and
    // "Codec exited unexpectedly.".
    platform::ChildEnd runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                const std::optional<std::filesystem::path>& output = std::nullopt, bool append = false,
                std::optional<Clock::time_point> deadline = std::nullopt,
                std::optional<uint64_t> memoryCeiling = std::nullopt) const;
    // locateTool, then runTool without a memory ceiling; qpdf always gets "--warning-exit-0" first.
    platform::ChildEnd runNamedTool(const std::string& name, std::vector<std::string> arguments,
                     const std::optional<std::filesystem::path>& output = std::nullopt, bool append = false,
                     std::optional<Clock::time_point> deadline = std::nullopt) const;

    // The routes, each defined in its own folder: the image ones in worker/image, compressPDF in
    // worker/pdf, compressVideo in worker/video.
    // Turns a legacy raster working copy into an upright PNG in place; the kind, or none for any other file.
    std::optional<LegacyRaster> stageUpright();
    RouteResult compressImage();
    RouteResult convertImage(ImageFormat target);
    RouteResult compressPDF();
    RouteResult compressVideo(const std::filesystem::path& source, const SourceFacts& facts);
};

// What a route made, as the publish decision sees it.
struct RouteOutcome {
    // Empty when the route made no file.
    std::string artifactName;
    int64_t resultBytes = 0;
    // The route handed back the working copy itself: no smaller copy was made.
    bool keptOriginal = false;
    std::optional<std::string> message;
    std::optional<PNGRoute> pngRoute;
    bool sharingCopy = false;
    PublishRule rule;
};

// The publish decision and the result it gives: nothing made is nothing published; a route's own share rule
// decides alone; else a requested JPEG that is a new file is published as it is, a legacy raster whose route
// kept the working copy is unchanged, and anything else must be worth publishing.
WorkerResult decidePublication(int64_t originalBytes, const RouteOutcome& made, bool legacyRaster,
                               std::optional<ImageFormat> target, bool searchStopped);

// Runs a request and applies the disk-full rules to what it returns or throws: an unchanged result or a
// failure after a tool failed on a nearly full volume, an out-of-space error, or a failure that is not a
// sentence for people while the scratch volume is nearly full, all become the disk-full refusal.
WorkerResult withDiskRules(const std::function<WorkerResult()>& run, const RunState& state,
                           const std::filesystem::path& scratch);

// The arguments of the qpdf rule: "--warning-exit-0" in front.
std::vector<std::string> qpdfArguments(std::vector<std::string> arguments);

// A tool run's end as the encoders' numbers: 0, the child's status 1…255, −1 for a death by a signal the
// runner did not send, −2 when the runner stopped it at the deadline or memory ceiling.
int toolStatus(const platform::ChildEnd& end);

}  // namespace zendry
