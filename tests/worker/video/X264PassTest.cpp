/*
 * Runs the encoding pass from decoded source to x264's input and output, with the verified x264
 * for real streams and with shell commands in its place where the test needs the raw input or a
 * misbehaving child. The real passes check frame counts, the choice of source frame for each slot
 * and the progress reports. The byte comparisons hold a stored or frame-skipping pass to the same
 * input as a plain one. Failure tests check the sentence, the log and that no child or descriptor
 * is left over. Smaller tables cover the frame store's budget, the stall limit and the expected
 * frame count.
 */
#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/video/X264Arguments.hpp"
#include "core/video/X264Pin.hpp"
#include "platform/media/MediaInspection.hpp"
#include "worker/video/FrameStore.hpp"
#include "worker/video/VideoClips.hpp"
#include "worker/video/X264Child.hpp"
#include "worker/video/X264Pass.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>

namespace zendry {
namespace {

using testing::VideoClips;

// A light plan at a whole frame rate, so one slot lasts 1 / fps seconds. Tests that need other
// quality change the returned copy.
VideoPlan smallPlan(int width, int height, int fps, std::string mode = "crf") {
    VideoPlan p;
    p.width = width;
    p.height = height;
    p.fpsNumerator = fps;
    p.fpsDenominator = 1;
    p.mode = std::move(mode);
    p.videoKbps = 500;
    p.crf = 30;
    p.vbvKbps = 2000;
    p.vbvBufferKbps = 2000;
    p.references = 1;
    p.level = "3.0";
    return p;
}

// The open descriptors by what they name.
std::multiset<std::string> openDescriptors() {
    // A multiset keeps duplicates, so a second descriptor on an already open target still shows as
    // a difference. The descriptor that lists the directory appears in each snapshot alike and
    // cancels out when two are compared.
    std::multiset<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A link that cannot be read gives an empty name instead of ending the test with an
        // exception.
        std::error_code ignored;
        names.insert(std::filesystem::read_symlink(e.path(), ignored).string());
    }
    return names;
}

// True while a child is running or has ended without being waited for; only the ECHILD error means
// there is none. An ended child found here is reaped by the call itself, so a second call can
// answer differently.
bool childrenLeft() {
    int status = 0;
    return !(::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
}

class X264PassTest : public ::testing::Test {
protected:
    // The environment belongs to the whole process. Clearing the limit here keeps a test's
    // one-second stall limit from reaching later tests, even when an assertion ends that test
    // early.
    void TearDown() override { ::unsetenv("ZENDRY_X264_STALL_SECONDS"); }

    // The request names in.mp4 whether or not a test makes it; the passes get their source as a
    // separate argument. Each call builds a new run state, so flags from one row do not carry into
    // the next.
    Compressor compressor() const {
        return Compressor(WorkerRequest::make((clips.folder() / "in.mp4").string(), clips.folder().string()));
    }
    // Packets in the picture stream of a file, counted by ffprobe; with `decoded`, the frames its decoder gives.
    int64_t frameCount(const std::filesystem::path& file, bool decoded = false) const {
        // One log name serves every count and is read back at once, before the next count reuses
        // it. The two modes differ where a packet gives no decoded frame.
        const auto log = clips.folder() / "count.txt";
        EXPECT_EQ(VideoClips::run("/usr/bin/ffprobe",
                                  {"-v", "error", "-select_streams", "v:0", decoded ? "-count_frames" : "-count_packets",
                                   "-show_entries", decoded ? "stream=nb_read_frames" : "stream=nb_read_packets", "-of",
                                   "csv=p=0", file.string()},
                                  log),
                  0);
        // Reads the number at the start of the log and throws when there is none, so a failed
        // probe cannot pass as a count of zero.
        return std::stoll(VideoClips::slurp(log));
    }
    std::filesystem::path pinnedX264() const { return std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "x264"; }

    VideoClips clips;
};

TEST_F(X264PassTest, ARealPassWritesOneFramePerSlot) {
    // Needs the staged x264 to match its pin; the assertion stops the test before the result is
    // dereferenced.
    const auto x264 = x264pin::verified(pinnedX264());
    ASSERT_TRUE(x264);
    struct Row {
        const char* name;
        std::vector<std::string> filter;
        int sourceFps;
        int64_t slots;
    };
    // Two seconds at 60 fps are 120 source frames, but 2 x 30 = 60 slots. In the second row frame
    // 30 moves from 1 s to 3 s, so the clip ends at 4 s and fills 4 x 30 = 120 slots from 60
    // frames.
    const std::vector<Row> rows{
        {"60 fps planned at 30 keeps every other frame", {}, 60, 60},
        // Frames 30… move 2 s later: the frame before the gap fills the 60 slots the gap covers.
        {"a 2 s gap repeats a frame", {"-vf", "setpts='if(gte(N,30),PTS+2/TB,PTS)'", "-fps_mode", "passthrough"}, 30, 120},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = clips.picture(std::string("pass") + std::to_string(row.sourceFps) + ".mp4", "320x240",
                                        row.sourceFps, 2, row.filter);
        const auto source = openVideoSource(file, 100'000);
        const auto plan = smallPlan(320, 240, 30);
        const auto output = clips.folder() / videoStreamFileName;
        // The rows share one output name. Removing the earlier stream keeps it from being counted
        // if this pass writes nothing.
        std::filesystem::remove(output);
        auto c = compressor();
        std::vector<double> reports;
        const auto result = runX264Pass(c, source, plan, x264->runnablePath(),
                                        x264arguments::constantQuality(plan, output),
                                        [&](double f) { reports.push_back(f); });
        // The pass's own count and the packets in the finished stream are checked separately, so a
        // frame counted but lost on its way into the file would show.
        EXPECT_EQ(result.frames, row.slots);
        EXPECT_EQ(frameCount(output), row.slots);
        EXPECT_GT(result.cpuSeconds, 0);
        // Reading front and back of an empty vector is undefined, so this has to stop the test.
        ASSERT_FALSE(reports.empty());
        EXPECT_GT(reports.front(), 0);  // the first report comes with the first frame
        EXPECT_EQ(reports.back(), 1.0);
        EXPECT_FALSE(childrenLeft());
    }
}

// Which source frame each slot of the constant rate shows. Every source frame is flat grey at a level
// that names it (20 + 6 × its number), so the frames x264 wrote are read back by their level.
TEST_F(X264PassTest, EachSlotShowsTheFrameOnScreenAtItsMiddle) {
    // A slot i at 30 fps has its middle at (i + 0.5) / 30 s, and the frame on screen at that
    // moment is the expected one. Slot 10, for instance, is judged at 350 ms.
    const auto x264 = x264pin::verified(pinnedX264());
    ASSERT_TRUE(x264);
    struct Row {
        const char* name;
        int sourceFps;
        std::string times;  // the frames' times as a setpts expression in seconds
        std::vector<int> picks;
    };
    // The first list is 0 to 29, one frame a slot. The second holds the even numbers 0, 2, … 28:
    // at 60 fps two frames fall to each slot and the earlier one is shown.
    std::vector<int> every(30), odd(15);
    for (int i = 0; i < 30; ++i) every[i] = i;
    for (int i = 0; i < 15; ++i) odd[i] = 2 * i;
    const std::vector<Row> rows{
        {"steady", 30, "N/30", every},
        // A phone's late frames: each still fills its own slot, none is repeated or left out.
        {"odd frames 8 ms late", 30, "N/30+if(mod(N,2),0.008,0)", every},
        {"odd frames 12 ms early", 30, "N/30-if(mod(N,2),0.012,0)", every},
        // Two frames half a slot apart: the first one.
        {"60 fps at 30", 60, "N/60", odd},
        // Frame 10 arrives 25 ms late, past the middle of its slot: its slot repeats frame 9.
        {"one frame past the middle of its slot", 30, "N/30+if(eq(N,10),0.025,0)",
         [&] {
             // Frame 10 is due at 333 ms and comes 25 ms late, at 358 ms, after the slot's middle
             // at 350 ms. Frame 9 is still on screen then. The 8 ms and 12 ms rows stay on the
             // right side of that middle.
             auto p = every;
             p[10] = 9;
             return p;
         }()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both rates give 30 frames: 60 / 2 x 1 and 30 / 2 x 2. The last level is then 20 + 6 x 29
        // = 194, which still fits the eight-bit luma range.
        const int frames = row.sourceFps / 2 * (row.sourceFps == 60 ? 1 : 2);
        // The millisecond time base is used for the filter, the encoder and the track alike, so
        // the shifts of 8, 12 and 25 ms survive into the file. Passthrough keeps ffmpeg from
        // evening out the times by repeating or dropping frames.
        const auto file = clips.make(std::string("levels-") + row.name + ".mp4",
                                     {"-f", "lavfi", "-i",
                                      "nullsrc=s=64x64:r=" + std::to_string(row.sourceFps) + ",geq=lum=20+6*N:cb=128:cr=128",
                                      "-frames:v", std::to_string(frames), "-vf", "settb=1/1000,setpts='(" + row.times + ")/TB'",
                                      "-fps_mode", "passthrough", "-enc_time_base:v", "1:1000",
                                      "-video_track_timescale", "1000", "-c:v", "mpeg4",
                                      "-q:v", "1", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                                      "bt709"});
        const auto source = openVideoSource(file, 100'000);
        auto plan = smallPlan(64, 64, 30);
        // Levels of neighbouring frames are only 6 apart, so the encode must be fine enough to
        // keep each one nearest to its own.
        plan.crf = 5;
        const auto output = clips.folder() / videoStreamFileName;
        std::filesystem::remove(output);
        auto c = compressor();
        runX264Pass(c, source, plan, x264->runnablePath(), x264arguments::constantQuality(plan, output), {});
        const auto raw = clips.folder() / "levels.yuv";
        ASSERT_EQ(VideoClips::run("/usr/bin/ffmpeg",
                                  {"-v", "error", "-y", "-i", output.string(), "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                   raw.string()},
                                  clips.folder() / "levels.log"),
                  0);
        const std::string bytes = VideoClips::slurp(raw);
        // A 64 x 64 frame in yuv420p takes 64 x 64 x 3 / 2 = 6144 bytes. The loop takes the luma
        // sample at row 32, column 32 of each. Adding half a step before dividing rounds to the
        // nearest level: frame 10 is written as 80, and values from 77 to 82 read back as 10.
        std::vector<int> picks;
        for (size_t at = 32 * 64 + 32; at < bytes.size(); at += 64 * 64 * 3 / 2)
            picks.push_back((static_cast<uint8_t>(bytes[at]) - 20 + 3) / 6);
        EXPECT_EQ(picks, row.picks);
    }
}

// A source whose reading fails mid-way (cut at 60 %, read without the intake's table check) stops there:
// its last good frame is not repeated to the track's end before the pass is refused.
TEST_F(X264PassTest, AReaderFailureStopsThePump) {
    const auto x264 = x264pin::verified(pinnedX264());
    ASSERT_TRUE(x264);
    // Fast start puts the movie box before the media data. The cut then leaves the tables whole
    // and takes away only later frames, so the file opens and fails while it is being read.
    const auto whole = clips.picture("whole.mp4", "320x240", 30, 2, {"-movflags", "+faststart"});
    const auto cut = clips.cut(whole, "cut.mp4", std::filesystem::file_size(whole) * 6 / 10);
    auto facts = platform::inspectMedia(cut);
    // With the boxes present the table check would refuse the cut file before the pass began.
    // Dropping them lets the source through to the reader, whose failure is what is tested.
    facts.boxes.reset();
    const auto source = inspectVideoFacts(cut, facts, 100'000);
    const auto plan = smallPlan(320, 240, 30);
    const auto output = clips.folder() / videoStreamFileName;
    auto c = compressor();
    try {
        runX264Pass(c, source, plan, x264->runnablePath(), x264arguments::constantQuality(plan, output), {});
        ADD_FAILURE() << "the pass went through";
    } catch (const ZendryError& e) {
        EXPECT_EQ(e.what(), refusals::videoNoPicture());
    }
    // The stream on disk shows what reached x264 before the refusal. Some frames must have
    // arrived, but repeating the last one up to the track's end would bring the count to 60.
    const int64_t written = frameCount(output);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 45);  // of 60 slots
    EXPECT_FALSE(childrenLeft());
}

// A first pass that stores its frames gives the second the same input byte for byte, in one file or in
// several; a store that runs out of room is given up, leaves no file, and the second pass decodes again.
TEST_F(X264PassTest, AStoredFirstPassFeedsTheSecondTheSameFrames) {
    // Frames 30… come 1 s late: 60 frames fill 90 slots, the frame before the gap 31 of them.
    const auto file = clips.picture("stored.mp4", "320x240", 30, 2,
                                    {"-vf", "setpts='if(gte(N,30),PTS+1/TB,PTS)'", "-fps_mode", "passthrough"});
    const auto source = openVideoSource(file, 100'000);
    const auto plan = smallPlan(320, 240, 30);
    // One yuv420p picture: 320 x 240 luma bytes and half as many for the two chroma planes, 115
    // 200 in all.
    const size_t frameBytes = 320 * 240 * 3 / 2;
    auto c = compressor();
    // A stand-in x264 that keeps what it is given.
    auto input = [&](FrameStore* store) {
        // The path after the script becomes the shell's $0, which avoids quoting it inside the
        // script. exec puts cat in the shell's place, so the process the pass started is the one
        // that reads the frames and ends.
        const auto out = clips.folder() / "input.y4m";
        std::filesystem::remove(out);
        runX264Pass(c, source, plan, "/bin/sh", {"-c", "exec cat > \"$0\"", out.string()}, nullptr, store);
        return VideoClips::slurp(out);
    };
    const std::string decoded = input(nullptr);
    const std::string header = x264arguments::y4mHeader(plan);
    // Each y4m frame starts with the six bytes of "FRAME" and a line feed. Checking the whole
    // length first proves that all 90 slots are in the reference the rows are compared with.
    ASSERT_EQ(decoded.size(), header.size() + 90 * (6 + frameBytes));

    struct Row {
        const char* name;
        size_t fileBytes;
        int64_t budget;
        size_t files;  // 0: given up
    };
    // A file of 7 frames and 5 bytes has no room for an eighth, and the spare bytes stay unused:
    // 60 frames make 8 full files and one with 4, so 9. The last row's budget ends at 10 of the 60
    // frames, so the store is given up.
    const std::vector<Row> rows{
        {"one file", 256u << 20, 1 << 30, 1},
        {"a file for every 7 frames", 7 * frameBytes + 5, 1 << 30, 9},
        {"room for 10 frames", 256u << 20, 10 * static_cast<int64_t>(frameBytes), 0},
    };
    const auto folder = clips.folder() / "store";
    std::filesystem::create_directories(folder);
    // Counts what is really in the folder, independently of what the store says about itself.
    auto stored = [&] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
        return n;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FrameStore store(folder, frameBytes, row.budget, row.fileBytes);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of about 10 MB
        // each.
        EXPECT_TRUE(input(&store) == decoded);
        EXPECT_EQ(store.complete(), row.files > 0);
        EXPECT_EQ(stored(), row.files);
        // The store holds the 60 source frames once each, not the 90 slots; the repeats across the
        // gap are made again when it is read. A store that was given up reports zero.
        EXPECT_EQ(store.storedBytes(), row.files ? 60 * static_cast<int64_t>(frameBytes) : 0);
        // The same store goes into the second pass. If complete it supplies the frames; if given
        // up, the pass has to decode the source and still send identical bytes.
        EXPECT_TRUE(input(&store) == decoded);
        store.remove();
        EXPECT_EQ(stored(), 0u);
    }
}

// Frames that fill no slot are left out undecoded (H.264 non-reference frames): x264 still gets the same
// input byte for byte as when every frame is decoded, every frame still counts as one of the source (as
// ffprobe counts them), and a stream whose decoder order disagrees with its times is read again whole.
TEST_F(X264PassTest, LeftOutFramesChangeNothingX264Takes) {
    auto c = compressor();
    // Captures x264's input as in the stored-pass test, but also hands out the result, since equal
    // bytes alone would not show whether frames were left out.
    auto input = [&](const VideoSource& source, const VideoPlan& plan, bool leaveOut, PassResult& result) {
        const auto out = clips.folder() / "input.y4m";
        std::filesystem::remove(out);
        result = runX264Pass(c, source, plan, "/bin/sh", {"-c", "exec cat > \"$0\"", out.string()}, nullptr, nullptr,
                             leaveOut);
        return VideoClips::slurp(out);
    };
    // Up to three B-frames in a row give the stream frames that no other frame refers to, which
    // are the ones that may be left out. The 90 000 time base is fine enough for the irregular
    // times of the third row.
    auto h264 = [&](const std::string& name, int rate, const std::string& times) {
        return clips.make(name, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=" + std::to_string(rate), "-t", "2",
                                 "-vf", "settb=1/90000,setpts='(" + times + ")/TB'", "-fps_mode", "passthrough",
                                 "-enc_time_base:v", "1:90000", "-video_track_timescale", "90000", "-c:v", "libx264",
                                 "-bf", "3", "-g", "48", "-crf", "20", "-pix_fmt", "yuv420p"});
    };
    struct Row {
        const char* name;
        int rate;
        std::string times;  // the frames' times as a setpts expression in seconds
        int planFps;
        bool leavesOut;
    };
    const std::vector<Row> rows{
        {"60 fps with B-frames planned at 30", 60, "N/60", 30, true},
        {"50 fps planned at 30", 50, "N/50", 30, true},
        {"a phone's 60 fps, frames up to 5 ms off", 60, "N/60+0.005*sin(N*1.7)", 30, true},
        {"30 fps at 30: every frame is shown", 30, "N/30", 30, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's index makes the file name, because the row names hold characters such as
        // colons.
        const auto file = h264(std::string("skip-") + std::to_string(&row - rows.data()) + ".mp4", row.rate, row.times);
        const auto source = openVideoSource(file, 100'000);
        const auto plan = smallPlan(320, 240, row.planFps);
        // The pass that decodes everything comes first and is the reference for the bytes, the
        // slots and the source frame count of the skipping one.
        PassResult whole, skipping;
        const std::string decoded = input(source, plan, false, whole);
        EXPECT_EQ(whole.leftOut, 0);
        EXPECT_TRUE(input(source, plan, true, skipping) == decoded);
        EXPECT_EQ(skipping.frames, whole.frames);
        // Frames left out still belong to the source count, so it must equal what ffprobe gets by
        // decoding the whole file. Counting only decoded frames would make it too small.
        EXPECT_EQ(skipping.sourceFrames, frameCount(file, true));
        EXPECT_EQ(whole.sourceFrames, skipping.sourceFrames);
        // Checked in both directions: skipping has to happen when the plan's rate is below the
        // source's, and must not when each frame has its own slot. Otherwise a pass that never
        // skips would satisfy the comparison above.
        EXPECT_EQ(skipping.leftOut > 0, row.leavesOut) << skipping.leftOut;
        EXPECT_FALSE(skipping.skipFailed);
    }

    // One reference frame late in the stream is given the decode time as its presentation time: it comes
    // out of the decoder before frames with later times had theirs.
    const auto file = h264("skip-disordered.mp4", 60, "N/60");
    std::string bytes = VideoClips::slurp(file);
    // The ctts payload has version and flags, then the entry count at 4, then entries of eight
    // bytes: a sample count and an offset from decode to presentation time. The offset of entry i
    // is therefore at 12 + 8 x i.
    const size_t ctts = VideoClips::payloadOf(bytes, "ctts");
    const uint32_t entries = VideoClips::be32(bytes, ctts + 4);
    // The search below reads six entries from three quarters on. With 21 entries that is 15 to 20,
    // still inside the table.
    ASSERT_GT(entries, 20u);
    uint32_t largest = 0, at = 0;
    // Among neighbouring frames the one with the largest offset is shown longest after it is
    // decoded, which marks a reference frame that B-frames wait behind. Searching late in the
    // stream means skipping is well under way when the disorder appears.
    for (uint32_t i = entries * 3 / 4; i < entries * 3 / 4 + 6; ++i) {
        if (VideoClips::be32(bytes, ctts + 12 + 8 * i) > largest) {
            largest = VideoClips::be32(bytes, ctts + 12 + 8 * i);
            at = i;
        }
    }
    // An offset of zero makes the presentation time equal the decode time, ahead of frames that
    // should precede it. Only this field changes; the picture data stays as encoded.
    VideoClips::putBE32(bytes, ctts + 12 + 8 * at, 0);
    const auto disordered = clips.folder() / "skip-disordered-patched.mp4";
    VideoClips::spit(disordered, bytes);
    const auto source = openVideoSource(disordered, 100'000);
    const auto plan = smallPlan(320, 240, 30);
    PassResult whole, skipping;
    const std::string decoded = input(source, plan, false, whole);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(input(source, plan, true, skipping) == decoded);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(skipping.skipFailed);
    // The counts describe the pass that was finally kept: after the fallback nothing is left out,
    // though some frames had been before it.
    EXPECT_EQ(skipping.leftOut, 0);
    EXPECT_EQ(skipping.sourceFrames, whole.sourceFrames);
    EXPECT_NE(log.find("decoding every frame"), std::string::npos) << log;
    EXPECT_FALSE(childrenLeft());
}

// The budget is all or nothing: it gives the room that remains when the whole pass fits into it,
// and zero when it does not, so a store that is bound to run out is not begun.
TEST(FrameStoreBudget, RoomBesideTheCopyAndTheFreeSpace) {
    // 720p: 3600 macroblocks, so 7712 bytes of statistics and 1 382 400 of picture a frame.
    struct Row {
        const char* name;
        int64_t expected;
        int64_t slots;
        // Free bytes on the volume; none leaves only the fixed limit to count.
        std::optional<int64_t> free;
        int64_t room;
    };
    // The first row leaves 600 000 000 - 6 000 000 - 2 313 600 - 48 000 000 = 543 686 400 bytes,
    // and 300 frames need 414 720 000. For 400 frames 542 915 200 remain but 552 960 000 are
    // needed, so the answer is 0. In the third row the free space is the tighter bound: 494 000
    // 000, still enough for 300 frames. The 6 000 000 is twice the expected size.
    const std::vector<Row> rows{
        {"300 frames fit", 3'000'000, 300, std::nullopt, 600'000'000 - 6'000'000 - 300 * 7712 - 48'000'000},
        {"400 frames do not", 3'000'000, 400, std::nullopt, 0},
        {"a nearly full volume", 3'000'000, 300, 1'500'000'000, 1'500'000'000 - 6'000'000 - 1'000'000'000},
        {"a volume without room", 3'000'000, 300, 1'000'000'000, 0},
        {"no frames", 3'000'000, 0, std::nullopt, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FrameStore::budget(600'000'000, row.expected, row.slots, 1280, 720, row.free), row.room);
    }
}

TEST_F(X264PassTest, StandInsThatMisbehaveEndInTheirSentences) {
    const auto file = clips.picture("in.mp4", "320x240", 30, 1);
    const auto source = openVideoSource(file, 100'000);
    const auto plan = smallPlan(320, 240, 30);
    struct Row {
        const char* name;
        std::string script;
        std::string sentence;
        std::string logLine;  // a line the worker's log must hold
    };
    // The sleeping child never reads, so the pipe fills and the stall limit has to end the wait.
    // The second child shows that the log keeps the last eight full lines and leaves out the
    // pieces that end in a carriage return. The third kills itself with signal 9, reported as 128
    // + 9 = 137.
    const std::vector<Row> rows{
        {"stops reading", "exec sleep 30", refusals::videoStalled(), ""},
        {"exits 1 after printing lines",
         "for i in 1 2 3 4 5 6 7 8 9 10; do echo line$i >&2; done; printf '5 frames: x\\r6 frames: y\\r' >&2; exit 1",
         refusals::videoEncodeFailed(),
         "x264 exited 1 after 0 frames: line3 | line4 | line5 | line6 | line7 | line8 | line9 | line10\n"
         "copy failed at VideoMux/X264Run line 170: no error\n"},
        {"killed by a signal", "echo dying >&2; kill -9 $$", refusals::videoEncodeFailed(),
         "x264 exited 137 after 0 frames: dying\n"},
    };
    ::setenv("ZENDRY_X264_STALL_SECONDS", "1", 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = compressor();  // holds its scratch folder open
        // Taken after the compressor exists, because the scratch folder it holds open would
        // otherwise look like a leak.
        const auto before = openDescriptors();
        ::testing::internal::CaptureStderr();
        try {
            runX264Pass(c, source, plan, "/bin/sh", {"-c", row.script}, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const ZendryError& e) {
            EXPECT_EQ(e.message(), row.sentence);
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(row.logLine), std::string::npos) << log;
        // A child that fails for its own reasons must not be taken for a full disk, which would
        // give the user a different sentence.
        EXPECT_FALSE(c.runState->diskFilled);
        // The pass throws in every row, so this checks that its pipes are closed on the way out of
        // an error and not only after a normal end.
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_FALSE(childrenLeft());
    }
}

TEST_F(X264PassTest, AProgramThatCannotStartIsAnEncodeFailure) {
    const auto file = clips.picture("in.mp4", "320x240", 30, 1);
    const auto source = openVideoSource(file, 100'000);
    auto c = compressor();
    const auto before = openDescriptors();
    try {
        // The clip itself is named as the program, and a video file cannot be executed. The
        // failure to start must come out as the ordinary encode sentence, with the pipes made for
        // the child closed again.
        runX264Pass(c, source, smallPlan(320, 240, 30), clips.folder() / "in.mp4", {}, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const ZendryError& e) {
        EXPECT_EQ(e.message(), refusals::videoEncodeFailed());
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(X264PassTest, ClassificationCallsAFullDiskOnlyForDiskCauses) {
    struct Row {
        const char* name;
        const char* hook;
        std::exception_ptr error;
        bool full;
    };
    // Only two causes count as a full disk: the hook with the value disk and a system error for no
    // space. The hook value 1 and a missing cause both give the general encode failure.
    const std::vector<Row> rows{
        {"no cause", nullptr, nullptr, false},
        {"the mux hook 1", "1", nullptr, false},
        {"the mux hook disk", "disk", nullptr, true},
        {"out of space", nullptr,
         std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_space_on_device))), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.hook) ::setenv("ZENDRY_VIDEO_TEST_MUX_FAIL", row.hook, 1);
        // A new run state for each row, since diskFilled would otherwise stay set from an earlier
        // one.
        auto c = compressor();
        ::testing::internal::CaptureStderr();
        try {
            classifyVideoFailure(c, row.error, 205);
        } catch (const ZendryError& e) {
            EXPECT_EQ(e.message(), row.full ? refusals::diskFull() : refusals::videoEncodeFailed());
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can only match at the start, so the log must begin
        // with this text. The 205 is the number passed to the call, not a place in this code.
        EXPECT_EQ(log.rfind("copy failed at VideoMux/X264Run line 205: ", 0), 0u) << log;
        EXPECT_EQ(c.runState->diskFilled.load(), row.full);
        ::unsetenv("ZENDRY_VIDEO_TEST_MUX_FAIL");
    }
}

TEST(X264Child, StallLimitAndExpectedFrames) {
    // The override can shorten the limit but not lengthen it: 10 replaces 300, while 1000 leaves
    // 300. Text that is not entirely a number, such as one with a leading space or a unit, is
    // ignored, as is a missing value.
    EXPECT_EQ(X264Child::stallLimit(300, "10"), 10);
    EXPECT_EQ(X264Child::stallLimit(60, "10"), 10);
    EXPECT_EQ(X264Child::stallLimit(300, "1000"), 300);
    EXPECT_EQ(X264Child::stallLimit(300, " 10"), 300);
    EXPECT_EQ(X264Child::stallLimit(300, "10s"), 300);
    EXPECT_EQ(X264Child::stallLimit(300, nullptr), 300);

    VideoPlan plan;
    plan.fpsNumerator = 30000;
    plan.fpsDenominator = 1001;
    // 10 s x 30000 / 1001 is 299.7, which becomes 300. A hundredth of a second is 0.3 of a frame
    // and still counts as one, so a very short clip does not expect zero frames.
    EXPECT_EQ(expectedFrames(10, plan), 300);
    EXPECT_EQ(expectedFrames(0.01, plan), 1);
}

}  // namespace
}  // namespace zendry
