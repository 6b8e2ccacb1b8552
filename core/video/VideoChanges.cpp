/*
 * Records what a share copy changed against its source and words it as one English note. make()
 * gathers the before and after values, and sentence() compares them pair by pair and adds a part
 * for what differs. resolution() and frameRate() turn the raw numbers into the short names used in
 * those parts.
 */
#include "core/video/VideoChanges.hpp"

#include "core/text/Sentence.hpp"
#include "core/video/NumberText.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace zendry {

VideoChanges VideoChanges::make(const VideoProbe& source, const VideoPlan& plan, bool audioDropped) {
    VideoChanges c;
    c.fromWidth = source.displayWidth();
    c.fromHeight = source.displayHeight();
    c.fromFps = source.fps;
    c.fromHDR = source.colour == VideoProbe::Colour::hlg;
    c.fromAudioChannels = source.audioChannels;
    c.toWidth = plan.width;
    c.toHeight = plan.height;
    c.toFps = plan.fps();
    // The copy carries two channels at most; mono stays mono, so sentence() reports stereo only
    // for sources with more than two.
    c.audioChannelsKept = std::min(source.audioChannels, 2);
    c.audioDropped = audioDropped;
    return c;
}

// Every part comes from its sentence template, so that the phrase book recognises it.
std::string VideoChanges::sentence() const {
    // The language is fixed to English whatever the user's is, because the note is matched against
    // the templates later.
    const auto english = [](Sentence s, const std::vector<PhraseArgument>& arguments = {}) {
        return catalogue::phrase(s).text(arguments, Language::english);
    };
    std::string note = english(Sentence::shareCopy);
    auto add = [&](const std::string& part) { note += " \u00B7 " + part; };
    if (fromWidth != toWidth || fromHeight != toHeight)
        add(english(Sentence::wasChanged, {resolution(toWidth, toHeight), resolution(fromWidth, fromHeight)}));
    // A source rate of 0 gives nothing to compare with. The tolerance hides small differences such
    // as 29.97 against 30.
    if (fromFps > 0 && std::abs(fromFps - toFps) > 0.05)
        add(english(Sentence::wasChanged, {frameRate(toFps) + " fps", frameRate(fromFps)}));
    if (fromHDR) add(english(Sentence::wasChanged, {"SDR", "HDR"}));
    // Dropped sound is tested first, since a channel count means nothing for a copy without sound.
    if (audioDropped)
        add(english(Sentence::audioDropped));
    else if (audioChannelsKept < fromAudioChannels)
        add(english(Sentence::stereoWas, {fromAudioChannels}));
    add(english(Sentence::originalPreservedNote));
    return note;
}

std::string VideoChanges::resolution(int width, int height) {
    // Using the short side gives a portrait 1080 × 1920 the same name as a landscape picture,
    // "1080p".
    const int m = std::min(width, height);
    if (m >= 2100 && m <= 2200) return "4K";
    constexpr std::array<int, 9> named{144, 240, 360, 480, 540, 576, 720, 1080, 1440};
    if (std::find(named.begin(), named.end(), m) != named.end()) return numbertext::integer(m) + "p";
    return numbertext::integer(width) + " \u00D7 " + numbertext::integer(height);
}

std::string VideoChanges::frameRate(double fps) {
    // 24 is weighed against 23.976 first, then every later rate replaces the best only when strictly nearer.
    constexpr std::array<double, 10> later{25, 29.97, 30, 50, 59.94, 60, 119.88, 120, 239.76, 240};
    double best = std::abs(24 - fps) < std::abs(23.976 - fps) ? 24 : 23.976;
    for (double rate : later)
        if (std::abs(rate - fps) < std::abs(best - fps)) best = rate;
    // 29.98 snaps to 29.97, while 12.5 is far from every listed rate and stays as it is.
    const double value = std::abs(best - fps) <= 0.05 ? best : fps;

    // The bound keeps the cast to int64_t within range.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e18)
        return numbertext::integer(static_cast<int64_t>(value));
    // 12.5 gives 1250, a whole number, and prints as "12.5"; 23.976 gives 2397.6 and is rounded to
    // "23.98".
    const double hundredfold = value * 100;
    if (hundredfold == std::trunc(hundredfold)) return numbertext::general(value);
    return numbertext::fixed(value, 2);
}

}  // namespace zendry
