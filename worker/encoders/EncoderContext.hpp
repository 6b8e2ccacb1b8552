#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "worker/driver/RunState.hpp"

namespace zendry {

struct Compressor;

// What the image encoders need of the request that runs them: the scratch folder, the working copy,
// the run's clock and shared state, and the outside-program runner. The runner comes in as functions,
// so the encoders' decisions can be driven by any runner; the worker hands in its own.
struct EncoderContext {
    using Clock = std::chrono::steady_clock;
    using Arguments = std::vector<std::string>;

    std::filesystem::path scratch;
    std::filesystem::path workingCopy;
    Clock::time_point started = Clock::now();
    // Seconds the request may run.
    double timeBudget = 100;
    std::shared_ptr<RunState> state = std::make_shared<RunState>();

    // Finds a program by name and runs it: standard output to `output` (its error output discarded) or,
    // without one, both to codec.log; waits for it, or stops it at the deadline. Returns 0, the exit
    // status, -1 for a death by a signal, -2 when stopped at the deadline; throws when the program is
    // missing or does not start.
    std::function<int(const std::string& name, const Arguments& arguments,
                      const std::optional<std::filesystem::path>& output, std::optional<Clock::time_point> deadline)>
        runNamedTool;
    // Runs a program by its full path, both streams to codec.log; the same results as above.
    std::function<int(const std::filesystem::path& program, const Arguments& arguments,
                      std::optional<Clock::time_point> deadline)>
        runTool;
    // cjpegli where the worker takes it from; none when it is not there.
    std::function<std::optional<std::filesystem::path>()> locateCjpegli;

    std::filesystem::path file(const std::string& name) const { return scratch / name; }
    // The deadline every JPEG tool run shares: the request's start plus its budget.
    Clock::time_point deadline() const;
    double elapsedSeconds() const;
    // The size a copy must beat: the original's before upright staging rewrote it, else the working copy's.
    int64_t originalBytes() const;
    // Runs a named program waiting for it, with no output file.
    int run(const std::string& name, const Arguments& arguments) const;

    // The context of a worker request.
    static EncoderContext of(const Compressor& compressor);
};

// The comparison raster of the image an encoder was given, drawn once on first use, so that the
// encoder and the route that checks its output share one drawing of the same pixels. A route may
// start the drawing at once on its own thread: the worker is otherwise idle while its encoders run.
class ReferencePixels {
public:
    explicit ReferencePixels(const platform::Bitmap& image) : image_(image) {}
    // Draws the raster on another thread from now on; the image must outlive this object.
    void startDrawing();
    // The raster: drawn here on first use, or waited for once started.
    const std::vector<uint8_t>& pixels();
    // A handle that another thread may wait on for the raster; valid once the drawing started.
    std::shared_future<std::vector<uint8_t>> drawing() const { return drawing_; }

private:
    const platform::Bitmap& image_;
    std::shared_future<std::vector<uint8_t>> drawing_;
    std::optional<std::vector<uint8_t>> raster_;
};

// Removes a file, ignoring every failure.
void removeQuietly(const std::filesystem::path& file);

// Removes the named files when the scope ends, whatever ended it.
struct RemoveOnExit {
    std::vector<std::filesystem::path> files;
    ~RemoveOnExit() {
        for (const auto& f : files) removeQuietly(f);
    }
};

// Moves a staged file within the scratch folder and carries its lossless-rewrite mark along. The
// destination's old mark goes first; a move onto an existing file fails with the system's error.
void moveStaged(RunState& state, const std::filesystem::path& from, const std::filesystem::path& to);

// Copies a file as the file manager does: it fails when the destination exists.
void copyItem(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zendry
