/*
 * Turns the facts of two video files into rows of display text. Each row uses the same formatter
 * for the original and the copy, so equal facts give equal strings. Line::changed() compares those
 * strings, not the numbers, so a difference lost in rounding does not count as a change.
 */
#include "core/video/VideoFacts.hpp"

#include "core/text/Phrase.hpp"
#include "core/text/Presented.hpp"
#include "core/video/NumberText.hpp"
#include "core/video/VideoChanges.hpp"

#include <algorithm>

namespace zendry {
namespace {

using catalogue::text;

std::string picture(const VideoFacts& f) {
    // A name that already holds a multiplication sign is returned alone, so the dimensions are not
    // printed twice.
    const std::string name = VideoChanges::resolution(f.width, f.height);
    if (name.find("\u00D7") != std::string::npos) return name;
    return name + " \u00B7 " + numbertext::integer(f.width) + " \u00D7 " + numbertext::integer(f.height);
}

std::string frameRate(const VideoFacts& f, Language language) {
    // A NaN rate also fails this test and reads as not stated.
    if (f.fps > 0) return VideoChanges::frameRate(f.fps) + " fps";
    return text(Presented::notStated, language);
}

std::string sound(const VideoFacts& f, Language language) {
    std::string out;
    // Zero channels returns at once, so a silent file never shows a bit rate.
    switch (f.audioChannels) {
        case 0:
            return text(Presented::soundNone, language);
        case 1:
            out = text(Presented::soundMono, language);
            break;
        case 2:
            out = text(Presented::soundStereo, language);
            break;
        default:
            out = text(Presented::soundChannels, {f.audioChannels}, language);
    }
    if (f.audioBitsPerSecond >= 1) {
        // Halves away from zero, without a detour through floating point.
        const int64_t kbps = f.audioBitsPerSecond / 1000 + (f.audioBitsPerSecond % 1000 >= 500 ? 1 : 0);
        // For example, 127,500 bit/s gives 127 + 1 = 128, and 127,499 gives 127.
        out += " \u00B7 " + numbertext::integer(kbps) + " kbit/s";
    }
    return out;
}

}  // namespace

// An empty 0 by 0 picture becomes 1 by 1, so a ratio of the sides never divides by zero.
SizeD VideoFacts::displaySize() const {
    return {static_cast<double>(std::max(width, 1)), static_cast<double>(std::max(height, 1))};
}

VideoFactsComparison VideoFactsComparison::make(const VideoFacts& original, const VideoFacts& copy, bool hdrDisplay,
                                                Language language) {
    auto colour = [](const VideoFacts& f) { return std::string(f.hdr ? "HDR" : "SDR"); };
    VideoFactsComparison c;
    c.lines = {
        {text(Presented::factSize, language), language::byteCount(language, original.bytes), language::byteCount(language, copy.bytes)},
        {text(Presented::factPicture, language), picture(original), picture(copy)},
        {text(Presented::factFrameRate, language), frameRate(original, language), frameRate(copy, language)},
        {text(Presented::factColour, language), colour(original), colour(copy)},
        {text(Presented::factSound, language), sound(original, language), sound(copy, language)},
    };
    // The display only picks the wording; every other pair leaves the note absent.
    if (original.hdr && !copy.hdr) c.hdrNote = text(hdrDisplay ? Presented::hdrNoteHDRScreen : Presented::hdrNoteSDRScreen, language);
    return c;
}

}  // namespace zendry
