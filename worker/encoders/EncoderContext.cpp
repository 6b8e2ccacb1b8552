/*
 * Supplies the encoders with a run's paths, clock and tool runner, and with the raster and file
 * helpers they share. A context built from a Compressor runs tools through stored functions and
 * takes its start time from that same run. The comparison raster is drawn once per
 * ReferencePixels, on another thread or on first use. Moving a staged file also updates the run's
 * record of losslessly rewritten JPEGs.
 */
#include "worker/encoders/EncoderContext.hpp"

#include <cerrno>
#include <cstdio>

#include "core/files/FileSize.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/image/OutputValidation.hpp"

namespace zendry {

EncoderContext::Clock::time_point EncoderContext::deadline() const {
    // The budget is in fractional seconds and is cut to whole clock ticks; the default of 100
    // gives the start plus 100 seconds.
    return started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeBudget));
}

double EncoderContext::elapsedSeconds() const {
    return std::chrono::duration<double>(Clock::now() - started).count();
}

int64_t EncoderContext::originalBytes() const {
    // With 900,000 recorded and a working copy of 950,000 bytes, the size to beat is 900,000.
    if (state && state->originalBytes) return *state->originalBytes;
    return fileSize(workingCopy);
}

int EncoderContext::run(const std::string& name, const Arguments& arguments) const {
    // The last argument passes no deadline, so the program may run past deadline().
    return runNamedTool(name, arguments, std::nullopt, std::nullopt);
}

EncoderContext EncoderContext::of(const Compressor& compressor) {
    EncoderContext context;
    context.scratch = compressor.scratch();
    context.workingCopy = compressor.sourceCopyURL();
    context.started = compressor.started;
    context.timeBudget = requestTimeBudget();
    context.state = compressor.runState;
    // The compressor is a value whose copies share the run: the functions keep their own copy.
    const Compressor run = compressor;
    context.runNamedTool = [run](const std::string& name, const Arguments& arguments,
                                 const std::optional<std::filesystem::path>& output,
                                 std::optional<Clock::time_point> deadline) {
        return toolStatus(run.runNamedTool(name, arguments, output, false, deadline));
    };
    context.runTool = [run](const std::filesystem::path& program, const Arguments& arguments,
                            std::optional<Clock::time_point> deadline) {
        return toolStatus(run.runTool(program, arguments, std::nullopt, false, deadline, std::nullopt));
    };
    context.locateCjpegli = [] { return zendry::locateCjpegli(); };
    return context;
}

void ReferencePixels::startDrawing() {
    if (drawing_.valid() || raster_) return;
    // The thread holds the image, not this object. share() lets pixels() and other holders read
    // the one result repeatedly.
    drawing_ = std::async(std::launch::async, [&image = image_] { return referenceRaster(image); }).share();
}

const std::vector<uint8_t>& ReferencePixels::pixels() {
    if (drawing_.valid()) return drawing_.get();
    if (!raster_) raster_ = referenceRaster(image_);
    return *raster_;
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

void moveStaged(RunState& state, const std::filesystem::path& from, const std::filesystem::path& to) {
    state.losslessJPEG.erase(to);
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing too. Without
    // this check, rename could replace the file already there.
    if (std::filesystem::exists(std::filesystem::symlink_status(to))) {
        throw PlatformError::file(EEXIST, "moved", from.filename().string());
    }
    std::filesystem::rename(from, to, error);
    if (error) throw PlatformError::file(error.value(), "moved", from.filename().string());
    // The mark moves only after the rename succeeded; an unmarked source leaves the destination
    // unmarked.
    if (state.losslessJPEG.erase(from) > 0) state.losslessJPEG.insert(to);
}

void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error);
    if (error) throw PlatformError::file(error.value(), "copied", from.filename().string());
}

}  // namespace zendry
