#pragma once

#include "core/jobs/PNGRoute.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zendry {

// How a worker run ended.
enum class Outcome { ready, unchanged, skipped, failed };

namespace outcome {

inline constexpr std::array<Outcome, 4> allCases{Outcome::ready, Outcome::unchanged, Outcome::skipped,
                                                 Outcome::failed};

std::string rawValue(Outcome outcome);
// Exact, case-sensitive raw value.
std::optional<Outcome> fromRawValue(const std::string& raw);

}  // namespace outcome

// What one worker run reports (result.json).
struct WorkerResult {
    int64_t version = 1;
    Outcome outcome = Outcome::unchanged;
    // A finished English sentence for the user.
    std::string message;
    // 0 in the result of a run that ended with an error.
    int64_t originalBytes = 0;
    // 0 when there is no copy.
    int64_t resultBytes = 0;
    // Bare file name of the copy inside the scratch folder.
    std::optional<std::string> artifact;
    std::optional<PNGRoute> pngRoute;
    // Absent counts as false, but is not equal to false.
    std::optional<bool> sharingCopy;

    bool operator==(const WorkerResult&) const = default;

    static WorkerResult make(Outcome outcome, std::string message, int64_t originalBytes, int64_t resultBytes,
                             std::optional<std::string> artifact = std::nullopt,
                             std::optional<PNGRoute> pngRoute = std::nullopt,
                             std::optional<bool> sharingCopy = std::nullopt);

    // Compact JSON; absent optionals are left out. Throws ZendryError when a string is not valid UTF-8.
    std::string encoded() const;
    // Strict decoding; the version is not judged here. Throws ZendryError.
    static WorkerResult decoded(std::string_view json);

    // An atomic write of the encoded result.
    void write(const std::filesystem::path& path) const;
    // Measure, read, decode, check the version: a file at or over the size limit throws tooLarge, another
    // version throws wrongVersion; a measuring, reading or decoding failure passes its own error on.
    static WorkerResult read(const std::filesystem::path& path, std::string_view tooLarge,
                             std::string_view wrongVersion);
};

}  // namespace zendry
