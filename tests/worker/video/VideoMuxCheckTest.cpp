#include "worker/video/VideoMux.hpp"
#include "worker/video/VideoSource.hpp"
#include "worker/video/VideoClips.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace zendry {
namespace {

using testing::VideoClips;

// One tiny H.264 copy (160 × 96, 2 s at 30 fps, 0.8 s of AAC) judged against references that are right or
// wrong by a little: the check must hold its tolerances and sizes exactly.
TEST(CheckMuxedVideo, ACopyIsJudgedByItsPictureSizeAndSound) {
    VideoClips clips;
    auto sound = VideoClips::tone(2, 0.8);
    sound.insert(sound.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "96k"});
    const auto copy = clips.picture("copy.mp4", "160x96", 30, 2, sound);
    const VideoSource truth = openVideoSource(copy, static_cast<int64_t>(std::filesystem::file_size(copy)));
    ASSERT_NEAR(truth.probe.durationSeconds, 2.0, 1e-3);
    VideoPlan plan;
    plan.width = 160;
    plan.height = 96;
    plan.fpsNumerator = 30;
    plan.passesAudio = true;

    struct Row {
        const char* name;
        std::function<void(VideoSource&, VideoPlan&)> change;
        bool passes;
    };
    const auto picture = [](double seconds) {
        return [seconds](VideoSource& s, VideoPlan&) {
            s.probe.durationSeconds = seconds;
            s.trackEnd = s.trackStart + seconds;
        };
    };
    const std::vector<Row> rows{
        {"as made", [](VideoSource&, VideoPlan&) {}, true},
        // The larger of 1 s and 2 % of the reference.
        {"source 0.99 s longer", picture(2.99), true},
        {"source 1.05 s longer", picture(3.05), false},
        {"source 1.05 s shorter", picture(0.95), false},
        {"a 60 s source", picture(60), false},
        {"wider plan", [](VideoSource&, VideoPlan& p) { p.width = 162; }, false},
        {"taller plan", [](VideoSource&, VideoPlan& p) { p.height = 98; }, false},
        {"shorter plan", [](VideoSource&, VideoPlan& p) { p.height = 94; }, false},
        {"a plan without sound", [](VideoSource&, VideoPlan& p) { p.passesAudio = false; }, false},
        // 0.8 s of sound kept out of a source's 2 s under the picture: most of it lost.
        {"source sound of 2 s",
         [](VideoSource& s, VideoPlan&) {
             for (auto& a : s.facts.audio) a.packets = 94;
         },
         false},
        {"source sound of 1.5 s",
         [](VideoSource& s, VideoPlan&) {
             for (auto& a : s.facts.audio) a.packets = 70;
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VideoSource source = truth;
        VideoPlan p = plan;
        row.change(source, p);
        EXPECT_EQ(checkMuxedVideo(copy, p, source), row.passes);
    }
    EXPECT_FALSE(checkMuxedVideo(clips.folder() / "missing.mp4", plan, truth));
}

}  // namespace
}  // namespace zendry
