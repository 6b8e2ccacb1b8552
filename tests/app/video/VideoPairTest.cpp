/*
 * Drives VideoPair with real clips and checks by the painted frame numbers that the original and
 * the copy show the same moment. The clips are written once for the suite into a shared folder.
 * Most tests start from openPair, which supplies the clock and timeline, then step, seek, scrub or
 * play and call settle before reading the pictures. Players report through the Qt event loop, so
 * waiting is done with QTest functions that keep it running.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <sys/stat.h>
#include <memory>

#include "app/video/VideoPair.hpp"
#include "core/text/Catalogue.hpp"
#include "core/text/Chrome.hpp"
#include "platform/image/TestImageWriters.hpp"
#include "platform/media/AudioReader.hpp"
#include "platform/media/MediaError.hpp"
#include "tests/app/video/VideoFixtures.hpp"

namespace zendry {
namespace {

using videotest::ClipOptions;
using videotest::frameIndexOf;
using Side = VideoPair::Side;

constexpr int kDeadline = 10'000;  // ms; every wait ends by then

// Holds the shared clips and the helpers for opening a pair, waiting for it and reading both
// sides.
class VideoPairTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<testimages::TempDir>();
        clip("plain.mp4", {});
        // The copies differ in size from their originals, as the painted blocks can still be read
        // after scaling.
        clip("plain-copy.mp4", {.width = 96, .height = 64});
        // Pictures start at 12 / 24 = 0.5 s and run for 48 / 24 = 2 s. Only the original has
        // sound.
        clip("bframes.mp4", {.fps = 24, .frames = 48, .bFrames = true, .audio = true, .firstPts = 12});
        clip("bframes-copy.mp4", {.width = 112, .height = 64, .fps = 24, .frames = 48, .bFrames = true, .firstPts = 12});
        // 75 frames at 25 fps last 3 s against the copy's 2 s, so the pair must end with the
        // shorter one.
        clip("long.mp4", {.fps = 25, .frames = 75});
        clip("short-copy.mp4", {.fps = 25, .frames = 50});
        // The original carries HLG tags and its copy none, with 40 frames each.
        clip("hlg.mp4", {.frames = 40, .hlg = true});
        clip("hlg-copy.mp4", {.width = 96, .height = 64, .frames = 40});
        // Stored as 160 × 96 but shown as 96 × 160 once the rotation is applied.
        clip("turned.mp4", {.width = 160, .height = 96, .frames = 10, .clockwise = 90});
    }
    static void TearDownTestSuite() { folder.reset(); }
    static std::filesystem::path clip(const std::string& name, const ClipOptions& options) {
        videotest::writeClip(*folder / name, options);
        return *folder / name;
    }
    static std::filesystem::path at(const std::string& name) { return *folder / name; }

    // A pair set up as the comparison view does once both facts are in, parked on its first frame.
    std::unique_ptr<VideoPair> openPair(const std::string& original, const std::string& copy) {
        const auto o = VideoPair::loadFacts(at(original));
        const auto c = VideoPair::loadFacts(at(copy));
        auto pair = std::make_unique<VideoPair>(at(original), at(copy));
        // The wait runs the event loop, which lets the players get ready while the facts load.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pair->isReady() && o.isFinished() && c.isFinished(); }, kDeadline));
        const auto of = o.result();
        const auto cf = c.result();
        EXPECT_TRUE(of && cf);
        // Fatal assertions can't be used in a function that returns a value, so a failed load is
        // recorded above and the pair goes back without a timeline.
        if (!of || !cf) return pair;
        // The two files may begin their pictures at different times; the clock is given both
        // starts.
        pair->setClock(VideoPairClock(of->startSeconds, cf->startSeconds));
        // The shorter duration rules, so both sides have a picture at each position: 3 s and 2 s
        // give 2 s. Frames are counted at the copy's rate.
        pair->setTimeline(VideoTimeline(std::min(of->seconds, cf->seconds), cf->fps));
        // Comes after the timeline is set, because a step without one does nothing.
        pair->step(0);
        settle(*pair);
        return pair;
    }
    // A timeout is recorded as a failure but doesn't end the test, so later checks still run on
    // whatever is shown.
    static void settle(VideoPair& pair) { EXPECT_TRUE(QTest::qWaitFor([&] { return !pair.seeking(); }, kDeadline)); }
    // The original's index comes first, then the copy's; a side without a picture reads as -1.
    static std::pair<int, int> shown(const VideoPair& pair) {
        return {frameIndexOf(pair.frame(Side::original)), frameIndexOf(pair.frame(Side::copy))};
    }

    static inline std::unique_ptr<testimages::TempDir> folder;
};

TEST_F(VideoPairTest, FactsOfRealFiles) {
    const auto plain = VideoPair::readFacts(at("plain.mp4"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, 160);
    EXPECT_EQ(plain->height, 96);
    EXPECT_DOUBLE_EQ(plain->fps, 30);
    EXPECT_FALSE(plain->hdr);
    EXPECT_EQ(plain->audioChannels, 0);
    EXPECT_EQ(plain->audioBitsPerSecond, 0);
    EXPECT_EQ(plain->bytes, static_cast<int64_t>(std::filesystem::file_size(at("plain.mp4"))));
    // 60 frames at 30 fps.
    EXPECT_NEAR(plain->seconds, 2.0, 1e-6);
    EXPECT_NEAR(plain->startSeconds, 0, 1e-6);

    // Reordered frames, a first picture half a second in, and sound.
    const auto delayed = VideoPair::readFacts(at("bframes.mp4"));
    ASSERT_TRUE(delayed);
    EXPECT_NEAR(delayed->startSeconds, 0.5, 1e-6);
    // The duration leaves out the half second before the first picture: 2.0, not 2.5.
    EXPECT_NEAR(delayed->seconds, 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(delayed->fps, 24);
    EXPECT_EQ(delayed->audioChannels, 2);
    EXPECT_GT(delayed->audioBitsPerSecond, 0);

    // The fixture paints this clip like the others, so the colour tags alone must mark it as HDR.
    const auto hdr = VideoPair::readFacts(at("hlg.mp4"));
    ASSERT_TRUE(hdr);
    EXPECT_TRUE(hdr->hdr);

    const auto turned = VideoPair::readFacts(at("turned.mp4"));
    ASSERT_TRUE(turned);
    // The facts give the size as shown, so a quarter turn swaps the stored 160 and 96.
    EXPECT_EQ(turned->width, 96);
    EXPECT_EQ(turned->height, 160);
}

TEST_F(VideoPairTest, StepsShowTheSameFrameOnBothSides) {
    for (const auto& [original, copy] : {std::pair{"plain.mp4", "plain-copy.mp4"}, {"bframes.mp4", "bframes-copy.mp4"},
                                         {"hlg.mp4", "hlg-copy.mp4"}}) {
        SCOPED_TRACE(original);
        auto pair = openPair(original, copy);
        EXPECT_EQ(shown(*pair), std::pair(0, 0));
        // Taken from the timeline so that one table serves clips of 60, 48 and 40 frames.
        const int64_t last = pair->timeline().lastFrame();
        // Forward one at a time, a jump back, past the end and before the start.
        for (const auto& [by, expected] : std::vector<std::pair<int64_t, int>>{
                 {1, 1}, {1, 2}, {1, 3}, {20, 23}, {-7, 16}, {1000, int(last)}, {-1, int(last) - 1}, {-1000, 0}}) {
            // Each step starts where the previous one ended: 3 + 20 = 23, 23 - 7 = 16, and 16 +
            // 1000 is held at the last frame.
            pair->step(by);
            settle(*pair);
            EXPECT_EQ(shown(*pair), std::pair(expected, expected))
                << "step " << by << " at " << pair->frameTime(Side::original) << " " << pair->frameTime(Side::copy)
                << " time " << pair->time();
            // The reported time must name the same frame as the pictures, not just a moment near
            // it.
            EXPECT_EQ(pair->timeline().frame(pair->time()), expected);
        }
    }
}

TEST_F(VideoPairTest, TurnedVideoIsShownUpright) {
    auto pair = openPair("turned.mp4", "turned.mp4");
    // Frame 5 sets bits 0 and 2 only, a pattern that reads as another number if the turn is wrong.
    pair->step(5);
    settle(*pair);
    const QImage& shownFrame = pair->frame(Side::original);
    EXPECT_EQ(shownFrame.size(), QSize(96, 160));
    // Turned back a quarter anticlockwise, the stored picture reads frame 5.
    EXPECT_EQ(frameIndexOf(shownFrame.transformed(QTransform().rotate(-90))), 5);
}

TEST_F(VideoPairTest, PlayKeepsStepAndPauseParksBothOnOneFrame) {
    auto pair = openPair("bframes.mp4", "bframes-copy.mp4");
    pair->play();
    EXPECT_TRUE(pair->isPlaying());
    const auto started = std::chrono::steady_clock::now();
    std::vector<double> drifts;
    // Past the start lead and the first correction window, the two sides stay within half a frame. A loaded
    // machine may hold a decoder back for a moment: nine samples in ten are held to half a frame, and
    // none may stray two frames.
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1000)) {
        // Sleeps with the event loop running, so playback and drift correction go on between
        // samples.
        QTest::qWait(20);
        if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300))
            drifts.push_back(std::fabs(pair->position(Side::copy) - pair->position(Side::original)));
    }
    // Stops here if there are too few samples, before the list is indexed below.
    ASSERT_GT(drifts.size(), 10u);
    std::sort(drifts.begin(), drifts.end());
    // Sorted upwards, 30 samples give index 27, so at most the two largest may exceed the limit.
    EXPECT_LT(drifts[drifts.size() * 9 / 10], pair->timeline().allowedDrift());
    EXPECT_LT(drifts.back(), 2 * pair->timeline().frameSeconds());
    // At least a second has passed on the wall clock; half of it leaves room for a slow start.
    EXPECT_GT(pair->time(), 0.5);
    pair->pause();
    EXPECT_FALSE(pair->isPlaying());
    settle(*pair);
    const auto [o, c] = shown(*pair);
    EXPECT_EQ(o, c);
    EXPECT_EQ(o, pair->timeline().frame(pair->time()));
    // Follows from the time check above: 0.5 s at 24 fps is frame 12.
    EXPECT_GT(o, 10);
}

TEST_F(VideoPairTest, TheEndParksOnTheShorterTimelinesLastFrame) {
    auto pair = openPair("long.mp4", "short-copy.mp4");
    EXPECT_NEAR(pair->timeline().duration, 2.0, 1e-6);
    // Frame 40 is at 1.6 s, which leaves 0.4 s to play and keeps the test short.
    pair->step(40);
    settle(*pair);
    pair->play();
    // Nobody calls pause here; playback has to stop by itself at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pair->isPlaying(); }, kDeadline));
    settle(*pair);
    // The original has frames up to 74, yet it must stop at 49 with the copy.
    EXPECT_EQ(shown(*pair), std::pair(49, 49));
    // Playing from the end starts again from the beginning.
    pair->play();
    EXPECT_TRUE(pair->isPlaying());
    QTest::qWait(300);
    pair->pause();
    settle(*pair);
    // 300 ms at 25 fps is about 7 frames, so 20 leaves a margin while a pair still near frame 49
    // fails.
    EXPECT_LT(shown(*pair).first, 20);
}

TEST_F(VideoPairTest, OnlyTheLatestSeekEndsSeeking) {
    auto pair = openPair("plain.mp4", "plain-copy.mp4");
    const VideoTimeline& t = pair->timeline();
    pair->seek(t.time(50));
    // Sent with no event loop in between, so the first seek can't be reported as done before the
    // second is asked for.
    pair->seek(t.time(7));
    EXPECT_TRUE(pair->seeking());
    settle(*pair);
    // The first seek's completions came first and were ignored: seeking ended with the second's frames.
    EXPECT_EQ(shown(*pair), std::pair(7, 7));
    EXPECT_DOUBLE_EQ(pair->time(), t.time(7));
}

TEST_F(VideoPairTest, ScrubEndsOnOneExactFrame) {
    auto pair = openPair("bframes.mp4", "bframes-copy.mp4");
    for (double p : {0.3, 1.1, 0.9, 1.37}) pair->scrub(p);
    EXPECT_TRUE(pair->scrubbing());
    // Scrubbing is a state of its own: seeking stays false until the scrub ends and the exact
    // frame is fetched.
    EXPECT_FALSE(pair->seeking());
    // During a scrub the time follows the pointer exactly, without snapping to a frame.
    EXPECT_DOUBLE_EQ(pair->time(), 1.37);
    pair->endScrubbing();
    EXPECT_FALSE(pair->scrubbing());
    settle(*pair);
    // 1.37 s at 24 fps is 32.88 frames, between two pictures, so the timeline's own rule decides
    // which one is expected.
    const int expected = static_cast<int>(pair->timeline().frame(1.37));
    EXPECT_EQ(shown(*pair), std::pair(expected, expected));
    EXPECT_DOUBLE_EQ(pair->time(), pair->timeline().snapped(1.37));
}

TEST_F(VideoPairTest, FilesThatCannotPlayGiveTheirSidesSentence) {
    const std::string originalMissing = catalogue::text(Chrome::videoOriginalMissing, Language::english);
    const std::string copyUnplayable = catalogue::text(Chrome::videoCopyUnplayable, Language::english);
    std::ofstream(at("notes.mp4")) << "These are notes, not a video.\n";
    // A playlist that points at a real movie, and a pipe that nobody writes: neither is opened.
    std::ofstream(at("playlist.mp4")) << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" << at("plain.mp4").string()
                                      << "\n#EXT-X-ENDLIST\n";
    // mkfifo fails if the name exists, so a leftover has to go first.
    std::filesystem::remove(at("pipe.mp4"));
    // Opening a pipe for reading normally blocks until someone writes, so a pair that tried it
    // could hang.
    ASSERT_EQ(::mkfifo(at("pipe.mp4").c_str(), 0600), 0);
    // The copy cut short inside its first picture.
    {
        const std::string whole = [] {
            std::ifstream in(at("plain.mp4"), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        std::ofstream(at("cut.mp4"), std::ios::binary) << whole.substr(0, whole.size() / 3);
    }
    struct Case {
        const char* original;
        const char* copy;
        // Refers to the strings above, which outlive the table.
        const std::string& sentence;
    };
    // The original gets the same sentence whether it is absent, a pipe or plain text. In the last
    // row both files fail and the original's sentence is expected.
    for (const Case& c : {Case{"missing.mp4", "plain-copy.mp4", originalMissing},
                          Case{"plain.mp4", "notes.mp4", copyUnplayable},
                          Case{"plain.mp4", "cut.mp4", copyUnplayable},
                          Case{"plain.mp4", "playlist.mp4", copyUnplayable},
                          Case{"pipe.mp4", "plain-copy.mp4", originalMissing},
                          Case{"notes.mp4", "missing.mp4", originalMissing}}) {
        SCOPED_TRACE(std::string(c.original) + " / " + c.copy);
        VideoPair pair(at(c.original), at(c.copy));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pair.error().has_value(); }, kDeadline));
        EXPECT_EQ(*pair.error(), c.sentence);
        EXPECT_FALSE(pair.isReady());
        // A failed pair stays failed: play and step do nothing.
        pair.play();
        pair.step(1);
        EXPECT_FALSE(pair.isPlaying());
        EXPECT_FALSE(pair.seeking());
        // Gives late player events time to arrive, so a pair that recovers by itself would be
        // caught.
        QTest::qWait(100);
        EXPECT_FALSE(pair.isReady());
    }
    // Reading facts gives an empty result for these files rather than throwing.
    EXPECT_FALSE(VideoPair::readFacts(at("missing.mp4")));
    EXPECT_FALSE(VideoPair::readFacts(at("notes.mp4")));
    EXPECT_FALSE(VideoPair::readFacts(at("playlist.mp4")));
    EXPECT_FALSE(VideoPair::readFacts(at("pipe.mp4")));
}

TEST_F(VideoPairTest, HeardSoundDecodesFromWhereItIsAskedFor) {
    // The sound runs for the 2 s of pictures, which start 0.5 s in; an AAC block or so of slack.
    const auto samplesFrom = [](int64_t start) {
        platform::AudioReader reader(at("bframes.mp4"));
        if (start > 0) reader.seek(start);
        std::vector<int16_t> samples;
        // The body is empty because read adds to the vector itself and returns false at the end.
        while (reader.read(samples)) {
        }
        // The vector holds the channels interleaved, so the count is divided by channels and then
        // by rate to give seconds.
        return static_cast<double>(samples.size()) / platform::AudioReader::channels / platform::AudioReader::sampleRate;
    };
    EXPECT_NEAR(samplesFrom(0), 2.0, 0.05);
    // The start is in microseconds: 1.5 s into 2 s of sound leaves 0.5 s.
    EXPECT_NEAR(samplesFrom(1'500'000), 0.5, 0.05);
    // This clip has no sound track, which the constructor reports by throwing.
    EXPECT_THROW(platform::AudioReader(at("plain.mp4")), platform::MediaError);

    // Switching the heard side is at once and announced; at creation the original is heard.
    auto pair = openPair("bframes.mp4", "bframes-copy.mp4");
    EXPECT_FALSE(pair->soundFromCopy());
    // Attached once the pair is open, so it counts from play onwards: at least one signal for play
    // and one for the switch.
    QSignalSpy changed(pair.get(), &VideoPair::changed);
    pair->play();
    pair->setSoundFromCopy(true);
    EXPECT_TRUE(pair->soundFromCopy());
    EXPECT_GE(changed.count(), 2);
    // Playback must carry on after the switch, not only at the moment of it.
    QTest::qWait(300);
    EXPECT_TRUE(pair->isPlaying());
    pair->pause();
    settle(*pair);
}

TEST_F(VideoPairTest, NothingMovesBeforeTheTimelineIsKnown) {
    // Built directly instead of through openPair, so it has neither clock nor timeline.
    VideoPair pair(at("plain.mp4"), at("plain-copy.mp4"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pair.isReady(); }, kDeadline));
    pair.play();
    pair.step(3);
    EXPECT_FALSE(pair.isPlaying());
    EXPECT_FALSE(pair.seeking());
    // Pause runs regardless and lands on position 0 while the duration is 0.
    pair.pause();
    settle(pair);
    EXPECT_EQ(pair.time(), 0);
    EXPECT_EQ(shown(pair), std::pair(0, 0));
}

TEST_F(VideoPairTest, StoppedPairNoLongerFollowsThePlayers) {
    auto pair = openPair("plain.mp4", "plain-copy.mp4");
    pair->play();
    QTest::qWait(300);
    // Unlike the pause in other tests, no settle follows: the time must hold from this call on.
    pair->stop();
    EXPECT_FALSE(pair->isPlaying());
    const double frozen = pair->time();
    // The event loop runs here, so position updates from the players would show up as a changed
    // time.
    QTest::qWait(200);
    EXPECT_EQ(pair->time(), frozen);
}

}  // namespace
}  // namespace zendry
