/*
 * Makes small clips with known properties, opens each with openVideoSource and compares the probe
 * that comes back with the facts the clip was built to have. The cases sit in one table: a row
 * holds a function that writes its file into the shared VideoClips folder and either the expected
 * facts or nothing, which means a refusal. Some clips come straight from ffmpeg; others are
 * patched at byte level afterwards, for properties such as a matrix, an edit rate or a box name.
 * The loop at the end makes a row's file just before opening it, so a failure is traced to that
 * row by its name.
 */
#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "worker/video/VideoClips.hpp"
#include "worker/video/VideoSource.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace zendry {
namespace {

using testing::VideoClips;

// What a row expects of the probe; a refused file names its sentence instead.
struct Expect {
    // The defaults describe the plain clip: upright, 30 fps, BT.709, silent, 640 x 360. A row
    // names only what differs, so changing a default changes what the other rows claim. An empty
    // rotation is the expectation for a mirrored picture, which no turn can express.
    std::optional<int> rotation = 0;
    double fps = 30;
    VideoProbe::Colour colour = VideoProbe::Colour::sdr709;
    int audioTracks = 0;
    int audioChannels = 0;
    bool audioIsAAC = false;
    bool scaledTime = false;
    int videoTracks = 1;
    int width = 640;
    int height = 360;
};

struct Row {
    const char* name;
    std::function<std::filesystem::path(VideoClips&)> make;
    std::optional<Expect> expect;  // none: refused with the no-picture sentence
};

TEST(VideoSource, FilesGiveTheirProbeFactsOrTheNoPictureSentence) {
    VideoClips clips;
    // Rows that patch a clip start from this one. They capture the lambda by reference, so it must
    // outlive the loop that calls them.
    const auto plain = [](VideoClips& c) { return c.picture("plain.mp4", "640x360", 30, 1); };
    const std::vector<Row> rows{
        {"30 fps with stereo AAC",
         [](VideoClips& c) { return c.picture("a.mp4", "640x360", 30, 1, [] { auto t = VideoClips::tone(2, 1); t.insert(t.end(), {"-c:a", "aac", "-b:a", "128k"}); return t; }()); },
         Expect{.audioTracks = 1, .audioChannels = 2, .audioIsAAC = true}},
        {"60 fps", [](VideoClips& c) { return c.picture("b.mp4", "640x360", 60, 1); }, Expect{.fps = 60}},
        {"turned a quarter", [&](VideoClips& c) { return c.withMatrix(plain(c), "r90.mp4", 0, 1, -1, 0); },
         Expect{.rotation = 90}},
        {"turned half", [&](VideoClips& c) { return c.withMatrix(plain(c), "r180.mp4", -1, 0, 0, -1); },
         Expect{.rotation = 180}},
        {"mirrored", [&](VideoClips& c) { return c.withMatrix(plain(c), "mirror.mp4", -1, 0, 0, 1); },
         Expect{.rotation = std::nullopt}},
        {"quarter speed",
         [&](VideoClips& c) {
             // In a version 0 edit list the payload holds version and flags, entry count, segment
             // duration and media time, four bytes each, so the first entry's rate lies at 16. It
             // is 16.16 fixed point: 0x4000 / 0x10000 = 0.25.
             std::string bytes = VideoClips::slurp(plain(c));
             VideoClips::putBE32(bytes, VideoClips::payloadOf(bytes, "elst") + 16, 0x4000);
             VideoClips::spit(c.folder() / "slow.mp4", bytes);
             return c.folder() / "slow.mp4";
         },
         Expect{.scaledTime = true}},
        {"5.1 then stereo AAC chooses the stereo track",
         [](VideoClips& c) {
             // The picture is input 0 and the two tones are inputs 1 and 2. The explicit maps keep
             // both sound tracks, where ffmpeg by default would take one. The six-channel track
             // comes first, so taking the first track would give 6 channels instead of 2.
             auto a = VideoClips::tone(6, 1);
             const auto b = VideoClips::tone(2, 1);
             a.insert(a.end(), b.begin(), b.end());
             a.insert(a.end(), {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:a", "aac"});
             return c.picture("two.mp4", "640x360", 30, 1, a);
         },
         Expect{.audioTracks = 2, .audioChannels = 2, .audioIsAAC = true}},
        {"5.1 AAC alone",
         [](VideoClips& c) { auto t = VideoClips::tone(6, 1); t.insert(t.end(), {"-c:a", "aac"}); return c.picture("six.mp4", "640x360", 30, 1, t); },
         Expect{.audioTracks = 1, .audioChannels = 6, .audioIsAAC = true}},
        {"untagged 640 x 480 is older", [](VideoClips& c) { return c.picture("old.mp4", "640x480", 30, 1, {}, false); },
         Expect{.colour = VideoProbe::Colour::older, .height = 480}},
        {"untagged 1280 x 720 is BT.709",
         [](VideoClips& c) { return c.picture("hd.mp4", "1280x720", 30, 1, {}, false); },
         Expect{.width = 1280, .height = 720}},
        {"HLG 10-bit",
         [](VideoClips& c) {
             // The HLG transfer together with BT.2020 primaries and matrix is what the hlg result
             // needs; the next row keeps the transfer and changes the other two tags.
             return c.make("hlg.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=1", "-c:v", "libx264",
                                       "-pix_fmt", "yuv420p10le", "-color_primaries", "bt2020", "-color_trc",
                                       "arib-std-b67", "-colorspace", "bt2020nc"});
         },
         Expect{.colour = VideoProbe::Colour::hlg}},
        {"HLG with BT.709 primaries is unproven",
         [](VideoClips& c) {
             return c.make("hlg709.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=1", "-c:v",
                                          "libx264", "-color_primaries", "bt709", "-color_trc", "arib-std-b67",
                                          "-colorspace", "bt709"});
         },
         Expect{.colour = VideoProbe::Colour::unproven}},
        {"sound only",
         [](VideoClips& c) { auto t = VideoClips::tone(2, 1); t.insert(t.end(), {"-c:a", "aac"}); return c.make("sound.m4a", t); },
         Expect{.fps = 0, .audioTracks = 1, .audioChannels = 2, .audioIsAAC = true, .videoTracks = 0, .width = 0, .height = 0}},
        {"cut before its movie box",
         [](VideoClips& c) {
             const auto f = c.picture("late.mp4", "640x360", 30, 1);
             const std::string bytes = VideoClips::slurp(f);
             // find gives the place of the box's type, and a box starts with its four-byte size
             // before that. Cutting 4 bytes earlier therefore ends the file exactly where the
             // movie box would begin.
             return c.cut(f, "cut.mp4", bytes.find("moov") - 4);
         },
         std::nullopt},
        {"encrypted sample entry", [&](VideoClips& c) { return c.withRenamedBox(plain(c), "encv.mp4", "mp4v", "encv"); },
         std::nullopt},
        {"not a video", [](VideoClips& c) { VideoClips::spit(c.folder() / "text.mp4", "hello, this is text"); return c.folder() / "text.mp4"; },
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = row.make(clips);
        // Only a ZendryError with the no-picture sentence satisfies a refused row. Returning
        // normally is recorded as a failure, and another exception type leaves the test.
        if (!row.expect) {
            try {
                openVideoSource(file, 1000);
                ADD_FAILURE() << "not refused";
            } catch (const ZendryError& e) {
                EXPECT_EQ(e.message(), refusals::videoNoPicture());
            }
            continue;
        }
        // The size is handed in, not measured: 1234 is not the clip's length, so the check of
        // sourceBytes below shows that the argument is what gets reported.
        const auto source = openVideoSource(file, 1234);
        const auto& p = source.probe;
        const auto& e = *row.expect;
        EXPECT_EQ(p.rotation, e.rotation);
        EXPECT_NEAR(p.fps, e.fps, 0.01);
        EXPECT_EQ(p.colour, e.colour);
        EXPECT_EQ(p.audioTracks, e.audioTracks);
        EXPECT_EQ(p.audioChannels, e.audioChannels);
        EXPECT_EQ(p.audioIsAAC, e.audioIsAAC);
        EXPECT_EQ(p.scaledTime, e.scaledTime);
        EXPECT_EQ(p.videoTracks, e.videoTracks);
        EXPECT_EQ(p.width, e.width);
        EXPECT_EQ(p.height, e.height);
        EXPECT_EQ(p.sourceBytes, 1234);
        // The clips are made one second long; the tolerance leaves room for sound that ends on a
        // whole AAC frame. The slowed clip is held to the same second, since only its rate field
        // was changed.
        EXPECT_NEAR(p.durationSeconds, 1.0, 0.1);
        if (e.audioIsAAC && e.videoTracks > 0) {
            EXPECT_GT(p.audioBitsPerSecond, 0);
        }
        // Without a picture track there are no track times to compare. With one, its span and the
        // probe's duration must agree almost exactly, not just within the tenth of a second
        // allowed above.
        if (e.videoTracks > 0) {
            EXPECT_NEAR(source.trackEnd - source.trackStart, p.durationSeconds, 1e-9);
        }
    }
}

}  // namespace
}  // namespace zendry
