/*
 * Checks the table that sets an original beside its share copy, and the timing helpers that keep
 * two players together. The facts go through make(), which returns five lines in a fixed order
 * (size, picture, frame rate, colour, sound) and an optional HDR note; the tests index the lines
 * by that order. The clock converts between each player's own time and a shared position, and the
 * sync window decides when a drift is worth correcting.
 */
#include "core/video/VideoFacts.hpp"
#include "core/video/VideoPairClock.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zendry {
namespace {

// The last two fields are fixed at 60 and 0, so they are the same on both sides of every
// comparison made here.
VideoFacts facts(int width, int height, double fps, bool hdr, int channels, int64_t bitsPerSecond, int64_t bytes) {
    return {width, height, fps, hdr, channels, bitsPerSecond, bytes, 60, 0};
}

TEST(VideoFactsComparison, FiveLinesInEitherLanguage) {
    // Zero stands for an unknown frame rate and is shown as "Not stated". The copy's 127'500 bits
    // per second is 127.5 kbit/s, which rounds up to 128.
    const auto original = facts(1920, 1080, 0, true, 6, 384'000, 120'000'000);
    const auto copy = facts(1280, 720, 30000.0 / 1001, false, 2, 127'500, 9'500'000);

    const auto en = VideoFactsComparison::make(original, copy, false, Language::english);
    // The size texts are taken from byteCount() itself, so this test checks where they go, not how
    // they are formatted.
    const std::vector<VideoFactsComparison::Line> english = {
        {"Size", language::byteCount(Language::english, 120'000'000), language::byteCount(Language::english, 9'500'000)},
        {"Picture", "1080p \u00B7 1920 \u00D7 1080", "720p \u00B7 1280 \u00D7 720"},
        {"Frame rate", "Not stated", "29.97 fps"},
        {"Colour", "HDR", "SDR"},
        {"Sound", "6 channels \u00B7 384 kbit/s", "Stereo \u00B7 128 kbit/s"},
    };
    EXPECT_EQ(en.lines, english);

    const auto es = VideoFactsComparison::make(original, copy, false, Language::spanish);
    // Stops the test here if a line is missing, because the indexing below would read past the end
    // of the vector.
    ASSERT_EQ(es.lines.size(), 5u);
    EXPECT_EQ(es.lines[0].label, "Tamaño");
    EXPECT_EQ(es.lines[0].copy, language::byteCount(Language::spanish, 9'500'000));
    EXPECT_EQ(es.lines[1].label, "Imagen");
    EXPECT_EQ(es.lines[2], (VideoFactsComparison::Line{"Fotogramas por segundo", "No indicado", "29.97 fps"}));
    EXPECT_EQ(es.lines[3].label, "Color");
    EXPECT_EQ(es.lines[4], (VideoFactsComparison::Line{"Sonido", "6 canales \u00B7 384 kbit/s", "Estéreo \u00B7 128 kbit/s"}));
}

TEST(VideoFactsComparison, PictureAndSoundTexts) {
    struct Case {
        VideoFacts f;
        const char* picture;
        const char* sound;
    };
    // No channels gives "None" even with a bit rate. A rate of zero or below is left out, but any
    // positive one is shown: 499 rounds to 0 kbit/s and still appears, while 500 rounds to 1.
    const Case cases[] = {
        {facts(3840, 2160, 30, false, 0, 128'000, 1), "4K \u00B7 3840 \u00D7 2160", "None"},
        {facts(1000, 700, 30, false, 1, 0, 1), "1000 \u00D7 700", "Mono"},
        {facts(1000, 700, 30, false, 2, 499, 1), "1000 \u00D7 700", "Stereo \u00B7 0 kbit/s"},
        {facts(1000, 700, 30, false, 2, 500, 1), "1000 \u00D7 700", "Stereo \u00B7 1 kbit/s"},
        {facts(1000, 700, 30, false, 8, -5, 1), "1000 \u00D7 700", "8 channels"},
    };
    for (const auto& c : cases) {
        const auto lines = VideoFactsComparison::make(c.f, c.f, false, Language::english).lines;
        EXPECT_EQ(lines[1].original, c.picture);
        EXPECT_EQ(lines[4].original, c.sound);
    }
}

TEST(VideoFactsComparison, ChangedLinesAndTheHdrNote) {
    const auto sdr = facts(1280, 720, 30, false, 2, 0, 1000);
    const auto hdr = facts(1280, 720, 30, true, 1, 0, 1000);
    const auto c = VideoFactsComparison::make(hdr, sdr, true, Language::english);
    EXPECT_FALSE(c.lines[0].changed());
    EXPECT_FALSE(c.lines[2].changed());
    EXPECT_TRUE(c.lines[3].changed());
    EXPECT_TRUE(c.lines[4].changed());  // Mono against Stereo
    // The note must exist before it is dereferenced. The later checks compare the optional itself,
    // where an empty one simply fails to match.
    ASSERT_TRUE(c.hdrNote);
    EXPECT_EQ(*c.hdrNote,
              "The original is HDR and plays in HDR on this screen; the share copy is SDR, as message apps show it. "
              "Its highlights look dimmer by design: that is the conversion, not a flaw.");
    // The third argument chooses the wording: true when the screen plays the original in HDR,
    // false when it shows it in SDR.
    EXPECT_EQ(VideoFactsComparison::make(hdr, sdr, false, Language::english).hdrNote,
              "The original is HDR, but this screen shows it in SDR. On an HDR screen its highlights look brighter "
              "than the share copy's, which is SDR by design.");
    EXPECT_EQ(VideoFactsComparison::make(hdr, sdr, false, Language::spanish).hdrNote,
              "El original es HDR, pero esta pantalla lo muestra en SDR. En una pantalla HDR sus luces se ven más "
              "brillantes que las de la copia para compartir, que es SDR a propósito.");
    // Only an HDR original with an SDR copy gets a note; the other three pairings get none.
    EXPECT_FALSE(VideoFactsComparison::make(hdr, hdr, true, Language::english).hdrNote);
    EXPECT_FALSE(VideoFactsComparison::make(sdr, hdr, true, Language::english).hdrNote);
    EXPECT_FALSE(VideoFactsComparison::make(sdr, sdr, true, Language::english).hdrNote);
}

TEST(VideoFacts, DisplaySizeIsAtLeastOnePoint) {
    EXPECT_EQ(facts(0, -5, 30, false, 0, 0, 0).displaySize(), (SizeD{1, 1}));
    EXPECT_EQ(facts(1920, 1080, 30, false, 0, 0, 0).displaySize(), (SizeD{1920, 1080}));
}

TEST(VideoPairClock, MapsPositionsOntoEachPlayer) {
    // A start that is not finite counts as 0, leaving the original at 0 and the copy at 2. Copy
    // time 3.5 is therefore position 1.5, and copy time 1 would be −1 but is held at 0.
    const VideoPairClock clock(std::nan(""), 2);
    EXPECT_EQ(clock.originalStart, 0);
    EXPECT_EQ(VideoPairClock(INFINITY, -INFINITY), VideoPairClock(0, 0));
    EXPECT_EQ(clock.positionAtCopyTime(1), 0);
    EXPECT_EQ(clock.positionAtCopyTime(3.5), 1.5);
    EXPECT_EQ(clock.positionAtCopyTime(std::nan("")), 0);
    EXPECT_EQ(clock.copyTime(1.5), 3.5);
    const VideoPairClock shifted(0.5, 0);
    EXPECT_EQ(shifted.originalTime(2), 2.5);
    EXPECT_EQ(shifted.positionAtOriginalTime(2.5), 2);
    EXPECT_EQ(shifted.positionAtOriginalTime(0.25), 0);
}

TEST(VideoSyncWindow, WaitsForARequestedSeekBeforeCorrecting) {
    VideoSyncWindow window;
    // Before any seek is scheduled there is nothing to wait for, so even a hugely negative time
    // allows a correction.
    EXPECT_TRUE(window.needsCorrection(-1e12, 1, 0.02));
    // The wait lasts longer than the 0.25 given here: 10.3 is still too early, although 10 + 0.25
    // has passed, and 10.35 is late enough. Drift then counts in either direction.
    window.scheduled(10, 0.25);
    EXPECT_FALSE(window.needsCorrection(10.3, 1, 0.02));
    EXPECT_TRUE(window.needsCorrection(10.35, 1, 0.02));
    EXPECT_TRUE(window.needsCorrection(10.35, -1, 0.02));
    EXPECT_FALSE(window.needsCorrection(11, 0.02, 0.02));  // at the tolerance itself
    // A drift that is not finite never asks for a correction, even with the wait long over.
    EXPECT_FALSE(window.needsCorrection(11, std::nan(""), 0.02));
    EXPECT_FALSE(window.needsCorrection(11, INFINITY, 0.02));
}

}  // namespace
}  // namespace zendry
