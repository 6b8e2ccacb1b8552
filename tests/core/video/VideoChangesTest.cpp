/*
 * Checks how a probed source and an encoding plan are reduced to one record of changes, and how
 * that record becomes a sentence. The source and plan builders feed make(), whose result is
 * compared directly or through sentence(). The Spanish test passes the finished sentence to the
 * phrase book, so the English wording is also its input. Resolution and frame rate texts, which
 * the sentence quotes, have tables of their own for the limits.
 */
#include "core/video/VideoChanges.hpp"

#include "core/text/Phrasebook.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

VideoProbe source(int width, int height, double fps, int channels) {
    VideoProbe p;
    p.width = width;
    p.height = height;
    p.rotation = 0;
    p.fps = fps;
    p.audioChannels = channels;
    return p;
}

VideoPlan plan(int width, int height, int numerator, int denominator) {
    VideoPlan p;
    p.width = width;
    p.height = height;
    p.fpsNumerator = numerator;
    p.fpsDenominator = denominator;
    return p;
}

TEST(VideoChanges, FieldsComeFromTheDisplayedSourceAndThePlan) {
    auto phone = source(1920, 1080, 59.94, 6);
    phone.rotation = 90;
    phone.colour = VideoProbe::Colour::hlg;
    // The quarter turn swaps 1920 × 1080 into 1080 × 1920 before it is recorded. Six channels
    // become two kept ones even though the last argument says the sound was dropped, so the count
    // and the flag are independent.
    const auto c = VideoChanges::make(phone, plan(720, 1280, 30000, 1001), true);
    EXPECT_EQ(c, (VideoChanges{1080, 1920, 59.94, true, 6, 720, 1280, 30000.0 / 1001, 2, true}));
    EXPECT_EQ(VideoChanges::make(source(640, 360, 30, 1), plan(640, 360, 30, 1), false).audioChannelsKept, 1);
}

TEST(VideoChanges, SentenceNamesEveryChange) {
    const char* dot = " \u00B7 ";
    struct Case {
        VideoProbe from;
        VideoPlan to;
        bool dropped;
        std::string note;
    };
    // Takes the probe by value, so it can mark a temporary and hand it back inside the table.
    auto hlg = [](VideoProbe p) {
        p.colour = VideoProbe::Colour::hlg;
        return p;
    };
    const Case cases[] = {
        {source(1920, 1080, 59.94, 2), plan(1280, 720, 30000, 1001), false,
         std::string("Share copy") + dot + "720p (was 1080p)" + dot + "29.97 fps (was 59.94)" + dot +
             "original preserved"},
        {hlg(source(1280, 720, 30, 6)), plan(1280, 720, 30, 1), false,
         std::string("Share copy") + dot + "SDR (was HDR)" + dot + "stereo (was 6 channels)" + dot +
             "original preserved"},
        // Dropped sound wins over the channel part.
        {source(1280, 720, 30, 6), plan(1280, 720, 30, 1), true,
         std::string("Share copy") + dot + "audio dropped" + dot + "original preserved"},
        // A rate that is not stated, or moves by 0.03, is not mentioned; mono keeps its one channel.
        {source(1280, 720, 0, 1), plan(1280, 720, 30, 1), false, std::string("Share copy") + dot + "original preserved"},
        {source(1280, 720, 30, 2), plan(1280, 720, 30000, 1001), false,
         std::string("Share copy") + dot + "original preserved"},
        // Only one side changes: still a new size.
        {source(1280, 536, 24, 2), plan(1280, 534, 24, 1), false,
         std::string("Share copy") + dot + "1280 \u00D7 534 (was 1280 \u00D7 536)" + dot + "original preserved"},
    };
    // Parts come in a fixed order: size, frame rate, range, sound, then the closing words. An
    // unchanged property adds no part, so the shortest sentence is just the opening and closing.
    for (const auto& c : cases) EXPECT_EQ(VideoChanges::make(c.from, c.to, c.dropped).sentence(), c.note);
}

TEST(VideoChanges, ThePhraseBookTranslatesEveryPart) {
    auto from = source(1920, 1080, 59.94, 6);
    from.colour = VideoProbe::Colour::hlg;
    const auto note = VideoChanges::make(from, plan(1280, 720, 30000, 1001), false).sentence();
    EXPECT_EQ(phrasebook::localize(note, Language::spanish),
              "Copia para compartir \u00B7 720p (antes 1080p) \u00B7 29.97 fps (antes 59.94) \u00B7 SDR (antes HDR) "
              "\u00B7 est\u00E9reo (antes 6 canales) \u00B7 original intacto");
}

TEST(VideoChanges, ResolutionNames) {
    struct Case {
        int width, height;
        const char* text;
    };
    // The shorter side picks the name, so 1080 × 1920 is 1080p. A short side of 2200 is still 4K
    // and 2201 is not. 1280 × 536 and 1000 × 700 have no name and fall back to their plain
    // dimensions, as does 0 × 0.
    const Case cases[] = {
        {3840, 2160, "4K"},        {4096, 2160, "4K"},      {2100, 3733, "4K"},        {2200, 3911, "4K"},
        {2201, 3913, "2201 \u00D7 3913"}, {1080, 1920, "1080p"}, {2560, 1440, "1440p"}, {256, 144, "144p"},
        {1280, 536, "1280 \u00D7 536"}, {1000, 700, "1000 \u00D7 700"}, {0, 0, "0 \u00D7 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoChanges::resolution(c.width, c.height), c.text) << c.width;
}

TEST(VideoChanges, FrameRateTexts) {
    struct Case {
        double fps;
        const char* text;
    };
    // Closeness to a whole number does not decide alone: 23.98 and 30.02 are both 0.02 away, yet
    // only the second is shortened. Trailing zeros are dropped, as in 12.5, and 14.985 has to give
    // 14.98, so rounding halves up in decimal would fail here.
    const Case cases[] = {
        {23.976, "23.98"}, {23.99, "24"},   {23.98, "23.98"}, {29.97, "29.97"}, {30000.0 / 1001, "29.97"},
        {30.02, "30"},     {30.1, "30.1"},  {12.5, "12.5"},   {100, "100"},     {59.94, "59.94"},
        {119.88, "119.88"}, {239.76, "239.76"}, {15, "15"},   {7.25, "7.25"},   {14.985, "14.98"},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoChanges::frameRate(c.fps), c.text) << c.fps;
}

}  // namespace
}  // namespace zendry
