#include "core/video/VideoShare.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

TEST(VideoShare, VideoAndAudioNamesGoByExtensionInAnyCase) {
    struct Case {
        std::optional<std::string> name;
        bool video;
        bool audio;
    };
    const Case cases[] = {
        {"trip.MOV", true, false},
        {"/home/ana/Videos/a.m4v", true, false},
        {"relative/dir/x.Mp4", true, false},
        {"voice.M4A", false, true},
        {"/music/song.flac", false, true},
        {"take.AIFF", false, true},
        {"clip.mp4.part", false, false},
        {"mp4", false, false},
        {"clip.", false, false},
        {"", false, false},
        {std::nullopt, false, false},
        {"/films.mp4/notes", false, false},
        {"photo.heic", false, false},
    };
    for (const auto& c : cases) {
        const std::string label = c.name.value_or("(none)");
        EXPECT_EQ(videoshare::isVideoName(c.name), c.video) << label;
        EXPECT_EQ(videoshare::isAudioName(c.name), c.audio) << label;
    }
}

TEST(VideoShare, NameSetsAreLowerCaseWithoutDots) {
    for (const auto* set : {&videoshare::extensions(), &videoshare::audioExtensions()})
        for (const auto& e : *set) {
            EXPECT_EQ(e.find('.'), std::string::npos) << e;
            for (char c : e) EXPECT_FALSE(c >= 'A' && c <= 'Z') << e;
        }
    EXPECT_EQ(videoshare::extensions().size(), 3u);
    EXPECT_EQ(videoshare::audioExtensions().size(), 10u);
}

}  // namespace
}  // namespace zendry
