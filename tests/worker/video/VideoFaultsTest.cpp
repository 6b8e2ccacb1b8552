/*
 * Runs the staged worker on sources built on the spot and compares its outcome, sentence and
 * leftover scratch files with a table. Two base clips are encoded first, and several rows cut or
 * patch a new file from them, so the base clips must stay unchanged while the table runs. The loop
 * renews the scratch folder, builds the row's source, runs the worker and reads its result. Rows
 * that end ready are then measured with ffprobe, and some compare the copy with its source.
 */
#include "core/sentences/Refusals.hpp"
#include "core/video/VideoRefusal.hpp"
#include "worker/video/VideoRunFixture.hpp"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zendry {
namespace {

using testing::VideoClips;

// Damaged, cut and unusual sources through the staged worker: each ends by itself with its outcome and
// sentence, leaves only what it should in the scratch folder, and a copy holds the whole picture with its
// sound in step.
class VideoFaultsTest : public testing::VideoRunFixture {
protected:
    // An empty ffprobe answer becomes -1, so a missing stream fails the caller's comparison with 2
    // s instead of ending the test in an exception. Text that is present must start with a number,
    // or std::stod throws.
    double seconds(const std::filesystem::path& file, const std::string& stream) const {
        const std::string text = probe(file, stream, "stream=duration");
        return text.empty() ? -1 : std::stod(text);
    }

    // A 1280 × 720 test picture of `picture` seconds with `sound` seconds of a stereo tone at `kbps`.
    std::filesystem::path withSound(const std::string& name, double picture, double sound, int kbps,
                                    std::vector<std::string> extra = {}) const {
        // The tone comes first because it brings in the sound input; the codec options and `extra`
        // follow it as output options. Picture and sound lengths are independent, so the sound can
        // outlast the picture.
        auto a = VideoClips::tone(2, sound);
        a.insert(a.end(), {"-c:a", "aac", "-b:a", std::to_string(kbps) + "k"});
        a.insert(a.end(), extra.begin(), extra.end());
        return clips.picture(name, "1280x720", 30, picture, a);
    }
    // `file` with its bytes changed by `patch`, as `name`.
    std::filesystem::path patched(const std::filesystem::path& file, const std::string& name,
                                  const std::function<void(std::string&)>& patch) const {
        // Works on a copy in memory and writes it under the new name, leaving `file` for later
        // rows. A patch may change the length; nothing here corrects offsets stored elsewhere in
        // the file.
        std::string bytes = slurp(file);
        patch(bytes);
        spit(clips.folder() / name, bytes);
        return clips.folder() / name;
    }
};

TEST_F(VideoFaultsTest, EachSourceGetsItsAnswer) {
    const auto plain = withSound("plain.mp4", 2, 2, 128);
    // faststart puts the movie box ahead of the media data, so a cut at the end takes picture data
    // first, and dropping the media box does not move the movie box.
    const auto fast = withSound("fast.mp4", 2, 2, 128, {"-movflags", "+faststart"});
    const auto cutAt = [&](double fraction, const char* name) {
        // The fraction is the part kept, rounded down to whole bytes: 0.5 of 1,001 bytes keeps
        // 500.
        return clips.cut(fast, name, static_cast<size_t>(static_cast<double>(std::filesystem::file_size(fast)) * fraction));
    };
    // The lists are compared whole and in order, so a single stray intermediate file fails the
    // row.
    const std::vector<std::string> left{"request.json", "result.json"};
    const std::vector<std::string> published{"request.json", "result.json", "result.mp4"};
    const std::string noPicture = refusals::videoNoPicture();
    const std::string timing = refusals::videoTimestamps();

    struct Row {
        const char* name;
        // A function rather than a path, so the clip is built in the row's turn and a failure
        // there carries the row's name.
        std::function<std::filesystem::path()> make;
        Outcome outcome;
        std::string sentence;
        std::vector<std::string> scratch;
        double picture = 0;  // a copy's picture and sound seconds, as ffprobe reads them
        // Zero or less skips the sound measurement; the row without a sound track gives -1.
        double sound = 0;
        std::function<void(const std::filesystem::path& copy, const std::filesystem::path& source)> check;
    };
    // The first two rows both put 4 s of sound over 2 s of picture and differ in bit rate, 128
    // against 256 kbit/s. Either way the copy's sound has to stop at 2 s.
    const std::vector<Row> rows{
        {"sound longer than the picture, passed through", [&] { return withSound("long.mp4", 2, 4, 128); },
         Outcome::ready, "Share copy · original preserved", published, 2.0, 2.0, {}},
        {"sound longer than the picture, re-encoded", [&] { return withSound("long-aac.mp4", 2, 4, 256); },
         Outcome::ready, "Share copy · original preserved", published, 2.0, 2.0, {}},
        {"time scales of 0",
         [&] {
             return patched(plain, "scale0.mp4", [](std::string& b) {
                 // The time scale follows the version and flags (4 bytes) and two dates. Version 1
                 // dates take 8 bytes each, giving offset 4 + 16 = 20; version 0 dates take 4,
                 // giving 12. Both the picture and the sound track are changed.
                 for (const auto& box : VideoClips::boxesNamed(b, "/mdhd"))
                     VideoClips::putBE32(b, box.payload() + (b[box.payload()] == 1 ? 20 : 12), 0);
             });
         },
         Outcome::skipped, timing, left, 0, 0, {}},
        {"picture sample durations of 0xFFFFFFFF",
         [&] {
             return patched(plain, "stts.mp4", [](std::string& b) {
                 const auto stts = VideoClips::boxesNamed(b, "/stts").front();  // the picture's: the first track
                 const uint32_t entries = VideoClips::be32(b, stts.payload() + 4);
                 // Entries start 8 bytes into the payload, after the flags and the entry count,
                 // and hold a 4-byte sample count and then a 4-byte duration. The duration of
                 // entry 1 is therefore at 8 + 8 + 4 = 20.
                 for (uint32_t i = 0; i < entries; ++i) VideoClips::putBE32(b, stts.payload() + 8 + 8 * i + 4, 0xFFFFFFFF);
             });
         },
         Outcome::skipped, timing, left, 0, 0, {}},
        {"cut at 10 %", [&] { return cutAt(0.1, "cut10.mp4"); }, Outcome::skipped, noPicture, left, 0, 0, {}},
        {"cut at 50 %", [&] { return cutAt(0.5, "cut50.mp4"); }, Outcome::skipped, noPicture, left, 0, 0, {}},
        {"cut at 90 %", [&] { return cutAt(0.9, "cut90.mp4"); }, Outcome::skipped, noPicture, left, 0, 0, {}},
        {"an empty media data box",
         [&] {
             return patched(plain, "empty-mdat.mp4", [](std::string& b) {
                 const auto mdat = VideoClips::boxesNamed(b, "/mdat").front();
                 // Leaves a bare 8-byte header whose size field says 8. The explicit length is
                 // needed because the text begins with zero bytes, at which a plain C string would
                 // end.
                 b.replace(mdat.at, mdat.size, std::string("\0\0\0\x08mdat", 8));
             });
         },
         Outcome::skipped, noPicture, left, 0, 0, {}},
        {"no media data box",
         [&] {
             return patched(fast, "no-mdat.mp4", [](std::string& b) {
                 const auto mdat = VideoClips::boxesNamed(b, "/mdat").front();
                 b.erase(mdat.at, mdat.size);
             });
         },
         Outcome::skipped, noPicture, left, 0, 0, {}},
        // Standard definition without colour tags would read as the older colour standard if it were read.
        {"a broken sample description",
         [&] {
             const auto sd = clips.picture("sd.mov", "640x480", 30, 2, {"-q:v", "1"}, false);
             return patched(sd, "stsd.mov", [](std::string& b) {
                 const auto stsd = VideoClips::boxesNamed(b, "/stsd").front();
                 // Offset 8 is the size field of the first sample entry, after the flags and entry
                 // count; the entry now claims 65,535 bytes.
                 VideoClips::putBE32(b, stsd.payload() + 8, 0xFFFF);
             });
         },
         Outcome::skipped, noPicture, left, 0, 0, {}},
        {"a near-square pixel aspect",
         [&] {
             return clips.make("odd.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=2", "-vf",
                                           "scale=1917:1079", "-c:v", "libx264", "-crf", "8", "-pix_fmt", "yuv444p",
                                           "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
         },
         Outcome::ready, "Share copy · 720p (was 1917 × 1079) · original preserved", published, 2.0, -1,
         [&](const std::filesystem::path& copy, const std::filesystem::path& source) {
             // The scale filter keeps the 16:9 shape by adjusting the pixel aspect: 16 × 1079 to 9
             // × 1917 is 17264:17253. This confirms that the source really has uneven pixels.
             EXPECT_EQ(probe(source, "v:0", "stream=sample_aspect_ratio"), "17264:17253\n");
             // The tiny aspect is ignored: 1917 × 720 / 1079 is 1279.2, which goes down to 1278.
             // Applying it would give exactly 1280.
             EXPECT_EQ(probe(copy, "v:0", "stream=width,height"), "1278,720\n");  // 720 on the short side, even
         }},
        {"two sound tracks: 5.1, then stereo",
         [&] {
             auto sound = VideoClips::tone(6, 2);
             const auto stereo = VideoClips::tone(2, 2);
             sound.insert(sound.end(), stereo.begin(), stereo.end());
             // Explicit maps are needed because ffmpeg would otherwise pick just one sound stream.
             // Their order makes 5.1 the source's a:0 and stereo its a:1.
             sound.insert(sound.end(), {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:a", "aac", "-b:a:0", "384k",
                                        "-b:a:1", "128k"});
             return clips.picture("two.mp4", "1280x720", 30, 2, sound);
         },
         Outcome::ready, "Share copy · original preserved", published, 2.0, 2.0,
         [&](const std::filesystem::path& copy, const std::filesystem::path& source) {
             // The stereo track, passed through packet for packet.
             EXPECT_EQ(probe(copy, "a:0", "stream=channels"), "2\n");
             EXPECT_EQ(probe(copy, "a:0", "packet=size"), probe(source, "a:1", "packet=size"));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A result left by the previous row could otherwise be read as this row's.
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directory(scratch_);
        ::chmod(scratch_.c_str(), 0700);
        const auto source = original(row.make());
        const std::string before = slurp(source);
        const auto exit = runRequest(request(source), {}, 600);
        std::printf("[ times    ] %s: %.1f s\n", row.name, exit.seconds);
        // Stops the whole test, not just this row, since a worker that was ended from outside may
        // have left no result to read.
        ASSERT_TRUE(exit.endedByItself);
        // A refused source also exits with 0; the refusal is told by the result file alone.
        EXPECT_EQ(exit.status, 0) << exit.errorOutput;
        const auto r = result();
        EXPECT_EQ(r.outcome, row.outcome) << r.message << "\n" << exit.errorOutput;
        EXPECT_EQ(r.message, row.sentence) << exit.errorOutput;
        EXPECT_EQ(scratchNames(), row.scratch);
        EXPECT_EQ(slurp(source), before);
        if (row.outcome != Outcome::ready) continue;
        const auto copy = scratch_ / "result.mp4";
        // A frame lasts 0.033 s at 30 fps, so the tolerance forgives one frame but not two.
        EXPECT_NEAR(seconds(copy, "v:0"), row.picture, 0.04);
        // Sound ends with the picture: passed through, with the last packet that starts before its end.
        if (row.sound > 0) {
            EXPECT_NEAR(seconds(copy, "a:0"), row.sound, 0.04);
        }
        // Calling an empty std::function throws, so rows without a further check must be passed
        // over.
        if (row.check) row.check(copy, source);
    }
}

}  // namespace
}  // namespace zendry
