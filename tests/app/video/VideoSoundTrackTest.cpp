#include <gtest/gtest.h>

#include "app/video/VideoPair.hpp"
#include "app/video/VideoSound.hpp"
#include "platform/media/AudioReader.hpp"
#include "worker/video/VideoClips.hpp"

namespace zendry {
namespace {

using testing::VideoClips;

// An original with 5.1 sound first and stereo second: its copy keeps the stereo track, so the preview's
// facts and the original's heard sound are the stereo track's too, not the first or FFmpeg's pick.
TEST(VideoSoundTrack, FactsAndSoundAreTheTrackTheCopyKeeps) {
    VideoClips clips;
    auto sound = VideoClips::tone(6, 1);
    const auto stereo = VideoClips::tone(2, 2);
    sound.insert(sound.end(), stereo.begin(), stereo.end());
    sound.insert(sound.end(), {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:a", "aac", "-b:a:0", "384k", "-b:a:1",
                               "96k"});
    const auto file = clips.picture("two.mp4", "160x96", 30, 2, sound);

    const auto facts = VideoPair::readFacts(file);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->audioChannels, 2);
    EXPECT_GT(facts->audioBitsPerSecond, 60'000);
    EXPECT_LT(facts->audioBitsPerSecond, 130'000);

    const auto heard = VideoSound::heardStream(file);
    ASSERT_TRUE(heard);
    EXPECT_EQ(*heard, 2);  // picture, 5.1, stereo
    // The stereo track lasts 2 s, the 5.1 one 1 s.
    platform::AudioReader reader(file, *heard);
    std::vector<int16_t> samples;
    while (reader.read(samples)) {
    }
    EXPECT_NEAR(static_cast<double>(samples.size()) / platform::AudioReader::channels / platform::AudioReader::sampleRate,
                2.0, 0.05);
    EXPECT_FALSE(VideoSound::heardStream(clips.picture("mute.mp4", "160x96", 30, 1)));
}

}  // namespace
}  // namespace zendry
