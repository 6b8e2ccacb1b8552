/*
 * Feeds generated clips to the staged worker and checks the sentence it reports, the files it
 * leaves and the streams of the published copy. A typical test builds a clip, hands it over as the
 * original, runs a request, then reads the result and inspects result.mp4 in the scratch folder.
 * Tests that run several rows make that folder anew each time, so results cannot mix. One test
 * starts the worker itself in order to touch the source in mid-run, and one calls the decoder's
 * thread choice directly without a worker.
 */
#include "core/process/WorkLimits.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/video/VideoRefusal.hpp"
#include "platform/media/MediaInspection.hpp"
#include "platform/media/Mp4Boxes.hpp"
#include "platform/media/VideoFrameReader.hpp"
#include "worker/video/VideoRunFixture.hpp"

#include <fcntl.h>
#include <functional>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zendry {
namespace {

using testing::VideoClips;

// The staged worker on real clips, as the application runs it.
class VideoRouteTest : public testing::VideoRunFixture {
protected:
    // ffprobe's packet sizes of one stream ("a:0", "v:0").
    std::string packetSizes(const std::filesystem::path& file, const std::string& stream) const {
        // The text has one line per packet, so equal texts mean the same number of packets with
        // the same sizes in the same order, and counting line ends counts packets.
        return probe(file, stream, "packet=size");
    }
    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    static size_t count(const std::string& text, const std::string& piece) {
        size_t n = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
        return n;
    }
    // Stereo AAC at 128 kbit/s, which the worker passes through without encoding it again; the
    // test of copied sound relies on that.
    static std::vector<std::string> stereoAAC() {
        auto t = VideoClips::tone(2, 1);
        t.insert(t.end(), {"-c:a", "aac", "-b:a", "128k"});
        return t;
    }
};

TEST_F(VideoRouteTest, AHighRateClipBecomesAShareCopyWithItsSoundCopied) {
    const auto source = original(clips.picture("phone.mp4", "1920x1080", 60, 1, stereoAAC()));
    const std::string before = slurp(source);
    const auto exit = runRequest(request(source));
    // Stops here on failure, because the checks below need a result file and a copy.
    ASSERT_EQ(exit.status, 0) << exit.errorOutput;

    const auto r = result();
    EXPECT_EQ(r.outcome, Outcome::ready) << r.message;
    EXPECT_EQ(r.message, "Share copy · 720p (was 1080p) · 30 fps (was 60) · original preserved");
    EXPECT_EQ(r.artifact, "result.mp4");
    EXPECT_EQ(r.originalBytes, static_cast<int64_t>(before.size()));
    const auto copy = scratch_ / "result.mp4";
    EXPECT_EQ(r.resultBytes, static_cast<int64_t>(std::filesystem::file_size(copy)));
    EXPECT_EQ(slurp(source), before);
    EXPECT_EQ(scratchNames(), (std::vector<std::string>{"request.json", "result.json", "result.mp4"}));

    // With the movie box in front, a player can start before it has the whole file.
    EXPECT_TRUE(platform::mp4boxes::movieBoxPrecedesData(copy));
    const auto facts = platform::inspectMedia(copy);
    ASSERT_EQ(facts.video.size(), 1u);
    // The tag is packed with its first letter in the lowest byte. avc1, unlike avc3, keeps the
    // H.264 parameter sets in the sample description.
    EXPECT_EQ(facts.video[0].codecTag, static_cast<uint32_t>('a' | 'v' << 8 | 'c' << 16 | '1' << 24));
    EXPECT_EQ(facts.video[0].width, 1280);
    EXPECT_EQ(facts.video[0].height, 720);
    EXPECT_NEAR(facts.video[0].averageFrameRate, 30.0, 1e-9);
    // One second at 60 fps holds 60 frames; halving the rate must leave 30, not the same frames
    // with other times.
    EXPECT_EQ(count(packetSizes(copy, "v:0"), "\n"), 30u);
    ASSERT_EQ(facts.audio.size(), 1u);
    // Equal packet sizes show that the sound was copied, since a new encode would hardly repeat
    // them all.
    EXPECT_EQ(packetSizes(copy, "a:0"), packetSizes(source, "a:0"));
    EXPECT_EQ(count(exit.errorOutput, "video: "), 1u) << exit.errorOutput;
    // The match ends after "abr2 ", so whatever the log line says beyond that is not held to a
    // value.
    EXPECT_NE(exit.errorOutput.find("video: 1920x1080@60.000 sdr709 1.0s -> 1280x720@30.000 abr2 "), std::string::npos)
        << exit.errorOutput;
}

// The offset applies to the input after it, the picture, which then runs from 1.5 to 2.5 s and
// ends with the 2.5 s of sound. Passthrough keeps ffmpeg from duplicating or dropping frames to
// even out the timing.
TEST_F(VideoRouteTest, SoundBeforeTheFirstPictureIsLeftOut) {
    // The picture starts 1.5 s into the file, the sound at 0: the copy's sound is the source's from 1.5 s on,
    // starting at 0 like the picture.
    const auto source = original(clips.make(
        "late.mp4", {"-itsoffset", "1.5", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=1", "-f",
                     "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2.5", "-fps_mode", "passthrough",
                     "-c:v", "mpeg4", "-q:v", "2", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                     "bt709", "-c:a", "aac", "-b:a", "128k"}));
    ASSERT_EQ(runRequest(request(source)).status, 0);
    ASSERT_EQ(result().outcome, Outcome::ready) << result().message;
    const auto copy = scratch_ / "result.mp4";
    const auto log = root_ / "times.txt";
    // Calls share one output file, so the text is read back before the next call.
    auto column = [&](const std::filesystem::path& file, const std::string& entries) {
        VideoClips::run("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", entries, "-of",
                                             "csv=p=0", file.string()},
                        log);
        return slurp(log);
    };
    // Source packets at or after 1.5 s (48 kHz ticks), as sizes.
    std::istringstream lines(column(source, "packet=pts,size"));
    std::string line, expected;
    for (std::string pts, size; std::getline(lines, line);) {
        if (line.empty()) continue;  // the line of a packet's side data
        std::istringstream fields(line);
        std::getline(fields, pts, ',');
        std::getline(fields, size, ',');
        // 1.5 s × 48,000 is 72,000 ticks. With packets of 1,024 samples, one at 71,680 starts too
        // early and is left out, while the next, at 72,704, is expected in the copy.
        if (std::stoll(pts) >= 72'000) expected += size + "\n";
    }
    std::string sizes;
    std::istringstream copied(column(copy, "packet=size"));
    // Takes the text before the first comma, or the whole line if there is none, so that extra
    // columns do not spoil the comparison with the source's sizes.
    while (std::getline(copied, line))
        if (!line.empty()) sizes += line.substr(0, line.find(',')) + "\n";
    EXPECT_EQ(sizes, expected);
    // Dropping the early packets is not enough: the kept ones must also be moved back to 0, or the
    // sound would lag the picture.
    EXPECT_EQ(column(copy, "stream=start_time"), "0.000000\n");
}

// The picture is already 720p at 30 fps, so the sentence names the sound as the only change.
TEST_F(VideoRouteTest, SixChannelSoundIsReencodedToStereo) {
    auto sound = VideoClips::tone(6, 1);
    sound.insert(sound.end(), {"-c:a", "aac", "-b:a", "384k"});
    const auto source = original(clips.picture("six.mp4", "1280x720", 30, 1, sound));
    // An empty ZENDRY_KEEP_SCRATCH keeps the intermediates of a published copy too.
    ASSERT_EQ(runRequest(request(source), {"ZENDRY_KEEP_SCRATCH="}).status, 0);
    const auto r = result();
    EXPECT_EQ(r.outcome, Outcome::ready) << r.message;
    EXPECT_EQ(r.message, "Share copy · stereo (was 6 channels) · original preserved");
    // The two pass.log files are x264's first-pass statistics and video.mkv is the picture before
    // it is joined with the sound. Without the variable, a published copy leaves just the request,
    // the result and result.mp4.
    EXPECT_EQ(scratchNames(), (std::vector<std::string>{"pass.log", "pass.log.mbtree", "progress", "request.json",
                                                         "result.json", "result.mp4", "video.mkv"}));
    EXPECT_EQ(slurp(scratch_ / "progress"), "1.000\n");
    const auto facts = platform::inspectMedia(scratch_ / "result.mp4");
    ASSERT_EQ(facts.audio.size(), 1u);
    EXPECT_TRUE(facts.audio[0].isAAC);
    EXPECT_EQ(facts.audio[0].channels, 2);
}

// Flat grey at the coarsest MPEG-4 quantizer takes very few bytes. The colour tags matter: an
// untagged standard-definition clip is refused for its colour, as a later test shows, and would
// not get this answer.
TEST_F(VideoRouteTest, AnAlreadyLightClipIsLeftAsItIs) {
    const auto source = original(clips.make(
        "light.mp4", {"-f", "lavfi", "-i", "color=gray:size=640x360:rate=30:duration=1", "-c:v", "mpeg4", "-q:v", "31",
                      "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"}));
    ASSERT_EQ(runRequest(request(source)).status, 0);
    const auto r = result();
    EXPECT_EQ(r.outcome, Outcome::unchanged);
    EXPECT_EQ(r.message, refusals::videoAlreadyLight());
    // With nothing published, the result repeats the original's size.
    EXPECT_EQ(r.resultBytes, r.originalBytes);
    EXPECT_EQ(scratchNames(), (std::vector<std::string>{"request.json", "result.json"}));
}

// 8K sources, SDR and HLG, within the worker's memory ceiling. Decoded with a thread per processor, an 8K
// picture held close to 2 GB on a large machine; HLG is tone-mapped in floating point, which at the source's
// size took more than that on its own.
TEST_F(VideoRouteTest, EightKClipsAreCopiedWithinTheMemoryCeiling) {
    struct Row {
        const char* name;
        std::vector<std::string> colour;
        std::string sentence;
    };
    // The long side is held to 1280: 1280 × 4320 / 8192 is 675, which goes down to the even 674. A
    // 720 short side would have made the picture 1365 wide.
    const std::vector<Row> rows{
        {"8k.mp4", {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"},
         "Share copy · 1280 × 674 (was 8192 × 4320) · original preserved"},
        {"8k-hlg.mp4",
         {"-pix_fmt", "yuv420p10le", "-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc",
          "arib-std-b67"},
         "Share copy · 1280 × 674 (was 8192 × 4320) · SDR (was HDR) · original preserved"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directory(scratch_);
        ::chmod(scratch_.c_str(), 0700);
        // Enlarging a 16 × 16 pattern spares generating a detailed 8K picture. setsar=1 is needed
        // because the scale filter would otherwise keep the square shape by giving the pixels an
        // aspect of 135:256.
        std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc2=size=16x16:rate=30:duration=1", "-vf",
                                           "scale=8192:4320,setsar=1", "-c:v", "libx264", "-preset", "ultrafast",
                                           "-crf", "1"};
        arguments.insert(arguments.end(), row.colour.begin(), row.colour.end());
        const auto source = original(clips.make(row.name, arguments));
        const auto exit = runRequest(request(source));
        ASSERT_EQ(exit.status, 0) << exit.errorOutput;
        const auto r = result();
        EXPECT_EQ(r.outcome, Outcome::ready) << r.message;
        EXPECT_EQ(r.message, row.sentence);
        // The folder was made anew for this row, so a marker found here could only come from this
        // run.
        EXPECT_FALSE(std::filesystem::exists(scratch_ / WorkLimits::memoryStopMarker));
    }
}

// 1440 × 1080 stored, shown 16:9: the copy's pixels are square, so it must be 16:9 in pixels, not squashed
// to 4:3.
TEST_F(VideoRouteTest, WidePixelsAreCopiedAtTheirShownShape) {
    // 1440 × 4/3 is 1920, so the shown picture is 1920 × 1080 and scales to 1280 × 720. Going by
    // the stored size would give 960 × 720.
    const auto source = original(clips.picture("hdv.mp4", "1440x1080", 30, 1, {"-q:v", "1", "-vf", "setsar=4/3"}));
    const auto exit = runRequest(request(source));
    ASSERT_EQ(exit.status, 0) << exit.errorOutput;
    const auto r = result();
    EXPECT_EQ(r.outcome, Outcome::ready) << r.message;
    EXPECT_EQ(r.message, "Share copy · 720p (was 1080p) · original preserved");
    const auto facts = platform::inspectMedia(scratch_ / "result.mp4");
    ASSERT_EQ(facts.video.size(), 1u);
    EXPECT_EQ(facts.video[0].width, 1280);
    EXPECT_EQ(facts.video[0].height, 720);
    // The width already includes the stretch; an aspect of 4:3 kept in the copy would widen the
    // picture a second time.
    EXPECT_DOUBLE_EQ(facts.video[0].pixelAspect, 1);
}

TEST(VideoDecodeThreads, LargePicturesGetFewerThreads) {
    struct Row {
        int width, height;
        AVPixelFormat format;
        int most;  // 0: FFmpeg's own choice
    };
    // The cap follows the bytes in a frame, not just its size: 8192 × 4320 in 8-bit 4:2:0 is about
    // 53 MB, while 7680 × 4320 in 10 bits is about 100 MB, as its samples take two bytes. An
    // unknown size and format leave the choice to FFmpeg.
    for (const Row& row : {Row{1920, 1080, AV_PIX_FMT_YUV420P, 0}, Row{3840, 2160, AV_PIX_FMT_YUV420P, 8},
                           Row{8192, 4320, AV_PIX_FMT_YUV420P, 5}, Row{7680, 4320, AV_PIX_FMT_YUV420P10LE, 2},
                           Row{0, 0, AV_PIX_FMT_NONE, 0}}) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        const int threads = platform::decodeThreads(row.width, row.height, row.format);
        if (row.most == 0) {
            EXPECT_EQ(threads, 0);
        } else {
            // Zero must not come back for a capped picture, since FFmpeg would read it as leave to
            // use a thread per processor. Any count from 1 to the cap passes, so the test does not
            // depend on the machine.
            EXPECT_GE(threads, 1);
            EXPECT_LE(threads, row.most);
        }
    }
}

TEST_F(VideoRouteTest, AFailedMuxEndsInItsSentenceAndLogLines) {
    const auto source = original(clips.picture("clip.mp4", "1280x720", 30, 1, stereoAAC()));
    struct Row {
        const char* hook;
        std::string sentence;
    };
    // The hook's value picks the kind of failure: "disk" has to end in the full-disk sentence, "1"
    // in the general encoding one. Both rows use the same source clip.
    for (const Row& row : {Row{"disk", refusals::diskFull()}, Row{"1", refusals::videoEncodeFailed()}}) {
        SCOPED_TRACE(row.hook);
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directory(scratch_);
        ::chmod(scratch_.c_str(), 0700);
        const auto exit = runRequest(request(source), {std::string("ZENDRY_VIDEO_TEST_MUX_FAIL=") + row.hook});
        EXPECT_EQ(result().message, row.sentence);
        // The failure is forced, so the writer and both readers have no error of their own to
        // report and show a dash.
        EXPECT_NE(exit.errorOutput.find("mux failed (video): writer -, video reader -, audio reader -\n"),
                  std::string::npos)
            << exit.errorOutput;
        // The text has to match in full, including the place it names, so moving the code that
        // reports the failure means changing this string.
        EXPECT_NE(exit.errorOutput.find("copy failed at VideoMux/X264Run line 142: no error\n"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(scratch_ / "result.mp4"));
    }
}

TEST_F(VideoRouteTest, BadFilesGetTheirSentenceAndNothingIsPublished) {
    // The movie box is in front here, so losing the last tenth costs media data and leaves the
    // description readable. In `plain` it comes after the media data, which the row cut before
    // that box needs.
    const auto big = clips.picture("big.mp4", "1280x720", 30, 2, {"-q:v", "1", "-movflags", "+faststart"});
    const auto plain = clips.picture("plain.mp4", "1280x720", 30, 1, {"-q:v", "1"});
    struct Row {
        const char* name;
        std::function<std::filesystem::path()> make;
        std::string sentence;
    };
    // A box's type follows its 4-byte size, so cutting 4 bytes before "moov" removes the box
    // entirely. Renaming mp4v to encv keeps the length, so no box size changes. The matrix -1, 0,
    // 0, 1 flips left and right, which no rotation can undo. The last argument, false, leaves out
    // the colour tags.
    const std::vector<Row> rows{
        {"a cut media box", [&] { return clips.cut(big, "cut.mp4", std::filesystem::file_size(big) * 9 / 10); },
         refusals::videoNoPicture()},
        {"cut before its movie box",
         [&] { return clips.cut(plain, "nomoov.mp4", slurp(plain).find("moov") - 4); }, refusals::videoNoPicture()},
        {"encrypted", [&] { return clips.withRenamedBox(plain, "encv.mp4", "mp4v", "encv"); }, refusals::videoNoPicture()},
        {"mirrored", [&] { return clips.withMatrix(plain, "mirror.mp4", -1, 0, 0, 1); },
         videorefusal::sentence(VideoRefusal::tilted)},
        {"untagged standard definition",
         [&] { return clips.picture("sd.mp4", "640x480", 30, 1, {"-q:v", "1"}, false); },
         videorefusal::sentence(VideoRefusal::olderColour)},
        {"empty", [&] { spit(clips.folder() / "empty.mov", ""); return clips.folder() / "empty.mov"; },
         refusals::emptyFile()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directory(scratch_);
        ::chmod(scratch_.c_str(), 0700);
        const auto source = original(row.make());
        const std::string before = slurp(source);
        const auto exit = runRequest(request(source));
        // A refusal counts as a normal end of the worker, even for an empty file.
        EXPECT_EQ(exit.status, 0);
        const auto r = result();
        EXPECT_EQ(r.message, row.sentence) << exit.errorOutput;
        EXPECT_NE(r.outcome, Outcome::ready);
        EXPECT_FALSE(std::filesystem::exists(scratch_ / "result.mp4"));
        EXPECT_EQ(slurp(source), before);
    }
}

// The worker is started by hand because runRequest returns only after it has ended, which is too
// late to touch the source.
TEST_F(VideoRouteTest, ASourceTouchedDuringTheRunIsRefused) {
    const auto source = original(clips.picture("clip.mp4", "1280x720", 30, 2));
    writeRequest(request(source).dump());
    platform::SpawnOptions options;
    options.executable = worker();
    // The first argument is the program's own path, by convention; the request and the result path
    // follow.
    options.arguments = {worker().string(), (scratch_ / "request.json").string(), resultPath().string()};
    options.environment = platform::currentEnvironment();
    // Kept outside the scratch folder, where the worker puts its own files.
    options.logFile = root_ / "worker.log";
    const auto spawned = platform::spawnProcess(options);
    ASSERT_EQ(spawned.error, 0);
    // The progress file appears when the first pass starts; the source is touched while x264 runs.
    for (int i = 0; i < 6000 && !std::filesystem::exists(scratch_ / "progress"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Leaves the access time alone and sets the modification time to 1,000,000 s after the epoch.
    // The bytes and the size stay the same, so the worker has to notice the change from the file's
    // times.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);
    int status = 0;
    // A signal can interrupt the wait, so it is repeated. The result may be read only after the
    // worker has ended, as it might not be written before then.
    while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(result().message, refusals::sourceChanged()) << slurp(root_ / "worker.log");
}

}  // namespace
}  // namespace zendry
