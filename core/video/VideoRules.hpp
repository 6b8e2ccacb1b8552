#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// Every number that shapes a video share copy. There is no built-in default: without a readable, valid
// rules file no video copies are made.
struct VideoRules {
    struct Picture {
        int64_t shortSide = 0;
        int64_t longSide = 0;
        double maxFps = 0;
        bool operator==(const Picture&) const = default;
    };
    struct Rate {
        std::string mode;  // "abr2" or "crf"
        int64_t anchorKbps = 0;
        std::optional<double> crf;
        std::optional<int64_t> vbvMaxKbps;
        bool operator==(const Rate&) const = default;
    };
    struct ShareBox {
        int64_t bytes = 0;
        int64_t minVideoKbps = 0;
        double containerFactor = 0;
        bool operator==(const ShareBox&) const = default;
    };
    struct Audio {
        int64_t kbps = 0;
        int64_t passthroughMaxKbps = 0;
        bool operator==(const Audio&) const = default;
    };
    struct Publish {
        double lighterThan = 0;
        bool operator==(const Publish&) const = default;
    };
    struct Rung {
        int64_t minKbps = 0;
        int64_t shortSide = 0;
        bool operator==(const Rung&) const = default;
    };

    int64_t schema = 0;
    Picture picture;
    Rate rate;
    std::optional<ShareBox> shareBox;
    Audio audio;
    Publish publish;
    std::optional<std::vector<Rung>> ladder;  // absent counts as empty

    bool operator==(const VideoRules&) const = default;

    static const std::set<std::string>& modes();

    // All bounds hold; a NaN fails every bound it meets.
    bool isValid() const;

    // Strict decoding: a missing required key, a value of the wrong JSON type or an integer key given a
    // fraction gives nothing; unknown keys are ignored; optional keys may be absent or null. Never throws.
    static std::optional<VideoRules> decode(std::string_view json);
    // The same form back, absent optional fields left out.
    std::string encode() const;
};

namespace videoshare {

inline constexpr std::string_view rulesFileName = "video-share-rules.json";

// The candidate rules files for the program at `executable`, in the order they are tried: the install
// layout's resources folder, the file named by `environmentPath` (ZENDRY_VIDEO_RULES) when given, and the
// copy beside the program.
std::vector<std::filesystem::path> rulesCandidates(const std::filesystem::path& executable,
                                                   const std::optional<std::string>& environmentPath);

// The first candidate that is a regular file, decodes and is valid; nothing when none is. Failures are
// silent and never throw. The first form reads ZENDRY_VIDEO_RULES from the environment.
std::optional<VideoRules> loadRules(const std::filesystem::path& beside);
std::optional<VideoRules> loadRules(const std::filesystem::path& beside,
                                    const std::optional<std::string>& environmentPath);

}  // namespace videoshare
}  // namespace zendry
