#pragma once

#include "platform/image/Bitmap.hpp"
#include "platform/image/ColourSpace.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

namespace zendry {

class CheckedCopy;

// Facts that the routes of one run leave for each other and for the publish decision. Flags only ever go
// from false to true.
struct RunState {
    // A tool failed while the scratch volume was nearly full, or the video route ran out of space: the run
    // ends with the disk-full refusal. Tool runs on several threads may set it at once.
    std::atomic<bool> diskFilled{false};
    // A JPEG tool run was stopped at the run's deadline.
    std::atomic<bool> searchStopped{false};
    // Files that the lossless JPEG rewrite produced from the working copy (or from a file already marked).
    std::set<std::filesystem::path> losslessJPEG;
    // The grey colour space that a grey JPEG's comparison reference is drawn in, when its profile needs no
    // conversion.
    std::optional<platform::ColourSpace> jpegReferenceGraySpace;
    // The PDF's archival class forbids object streams (PDF/A-1): every rewrite keeps the file's as they are.
    bool archivalPDF = false;
    // For a legacy raster: the working copy's size before upright staging rewrote it, the size a copy must
    // beat.
    std::optional<int64_t> originalBytes;
    // The copy checked last, with its decode (checkOutput).
    std::shared_ptr<CheckedCopy> lastChecked;
};

// The time budget of the fine-detail checks of one run.
struct DetailBudget {
    using Clock = std::chrono::steady_clock;

    Clock::time_point started = Clock::now();
    // Total seconds that detail checks may take.
    double allowed = 50;
    // Age of the run, in seconds, up to which a new detail check may start.
    double deadline = 110;
    double spent = 0;
    // Set while a detail check runs.
    std::optional<Clock::time_point> begun;

    // Now, with the limits of the environment (ZENDRY_DETAIL_BUDGET_SECONDS, ZENDRY_DETAIL_CEILING_SECONDS).
    static DetailBudget fresh();

    // True when a detail check may start at `now`.
    bool maySpend(Clock::time_point now = Clock::now()) const;
    // Timing one check: begin before the work, settle after it, on the calling thread.
    void begin(Clock::time_point now = Clock::now());
    void settle(Clock::time_point now = Clock::now());
};

// The colour model of a decoded image: for an indexed image that of its base space; none without a colour
// space (or an indexed one without a base).
std::optional<platform::ColourModel> colourModel(const platform::Bitmap& image);

}  // namespace zendry
