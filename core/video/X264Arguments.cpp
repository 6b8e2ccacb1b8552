/*
 * Builds x264's argument lists and stream header from a plan, and reads its progress lines back.
 * Both passes and the single crf run start from common, so the encoder settings match between
 * passes; each then adds its rate control, its output and the final "-". A two-pass run needs
 * firstPass to finish before secondPass starts, with the same stats path.
 */
#include "core/video/X264Arguments.hpp"

#include "core/video/NumberText.hpp"

#include <charconv>

namespace zendry::x264arguments {

using numbertext::integer;

std::vector<std::string> common(const VideoPlan& plan) {
    std::vector<std::string> a{
        "--preset",       "slow",
        "--profile",      "high",
        "--level",        plan.level,
        "--ref",          integer(plan.references),
        "--bframes",      "5",
        "--b-adapt",      "2",
        "--me",           "umh",
        "--subme",        "9",
        "--trellis",      "2",
        "--aq-mode",      "1",
        "--psy-rd",       "1.0:0.15",
        "--rc-lookahead", "60",
        // Each frame thread holds its own pictures: x264's own choice (1.5 per core) took 550 MB for a 720p
        // copy on a 15-core machine, 8 take 360 MB at the same CPU time.
        "--threads",      "8",
        "--vbv-maxrate",  integer(plan.vbvKbps),
        "--vbv-bufsize",  integer(plan.vbvBufferKbps),
        "--range",        plan.fullRange ? "pc" : "tv",
        // Always BT.709: the frame reader converts every source, HLG included, into it.
        "--colorprim",    "bt709",
        "--transfer",     "bt709",
        "--colormatrix",  "bt709",
        "--demuxer",      "y4m",
    };
    // The --range option describes the output, and the y4m header says nothing of the range, so
    // full-range frames have to be declared on the input side too; otherwise x264 could rescale
    // them.
    if (plan.fullRange) a.insert(a.end(), {"--input-range", "pc"});
    return a;
}

std::vector<std::string> firstPass(const VideoPlan& plan, const std::filesystem::path& stats) {
    auto a = common(plan);
    // The --slow-firstpass option stops x264 from swapping in quicker settings for this pass, and
    // the video goes to /dev/null because only the statistics are wanted.
    a.insert(a.end(), {"--bitrate", integer(plan.videoKbps), "--stats", stats.string(), "--slow-firstpass", "--pass",
                       "1", "--output", "/dev/null", "-"});
    return a;
}

std::vector<std::string> secondPass(const VideoPlan& plan, const std::filesystem::path& stats,
                                    const std::filesystem::path& output) {
    auto a = common(plan);
    a.insert(a.end(), {"--bitrate", integer(plan.videoKbps), "--stats", stats.string(), "--pass", "2", "--output",
                       output.string(), "-"});
    return a;
}

std::vector<std::string> constantQuality(const VideoPlan& plan, const std::filesystem::path& output) {
    auto a = common(plan);
    a.insert(a.end(), {"--crf", numbertext::general(plan.crf.value_or(23)), "--output", output.string(), "-"});
    return a;
}

std::string y4mHeader(const VideoPlan& plan) {
    // The rate stays a fraction, so 30000:1001 reaches x264 exactly and not as a rounded 29.97.
    return "YUV4MPEG2 W" + integer(plan.width) + " H" + integer(plan.height) + " F" + integer(plan.fpsNumerator) +
           ":" + integer(plan.fpsDenominator) + " Ip A1:1 C420mpeg2 XYSCSS=420MPEG2\n";
}

// A line such as "  120 frames: 25.00 fps" gives 120: leading spaces are skipped and the piece
// ends at the next space.
std::optional<int64_t> frames(std::string_view line) {
    if (line.find("frames:") == std::string_view::npos) return std::nullopt;
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view piece = line.substr(start);
    piece = piece.substr(0, piece.find(' '));
    // An optional sign, then digits only; from_chars alone takes no "+".
    const bool plus = !piece.empty() && piece[0] == '+';
    if (plus) piece.remove_prefix(1);
    // Since from_chars accepts a leading minus, "+-5" would be read as -5 without this test.
    if (piece.empty() || (plus && piece[0] == '-')) return std::nullopt;
    int64_t value = 0;
    const auto result = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The whole piece must be used up, so "12x" fails, as does a number too large for int64_t.
    if (result.ec != std::errc() || result.ptr != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace zendry::x264arguments
