#pragma once

#include "core/video/VideoPlan.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// The command lines x264 runs with, without the program's own name; the plan gives their only variable
// parts. Every list ends with "-": the frames come on standard input as YUV4MPEG2.
namespace x264arguments {

// The options shared by every run: 38 strings, 40 with full range.
std::vector<std::string> common(const VideoPlan& plan);
// The first of two passes ("abr2"): fills the statistics file, writes no video.
std::vector<std::string> firstPass(const VideoPlan& plan, const std::filesystem::path& stats);
std::vector<std::string> secondPass(const VideoPlan& plan, const std::filesystem::path& stats,
                                    const std::filesystem::path& output);
// The single pass of "crf"; a plan without a crf uses 23.
std::vector<std::string> constantQuality(const VideoPlan& plan, const std::filesystem::path& output);

// The stream's first line, line feed included: size, exact rate, progressive, square pixels, 4:2:0.
std::string y4mHeader(const VideoPlan& plan);

// The frames done, from one progress line of x264's error output: the first space-separated piece of a
// line that contains "frames:", read as a decimal integer; nothing otherwise.
std::optional<int64_t> frames(std::string_view progressLine);

}  // namespace x264arguments
}  // namespace zendry
