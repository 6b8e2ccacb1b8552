/*
 * Checks the keyframe data behind the gestures: a pose is a set of drawing values, and a beat is a
 * pose with a duration. Each gesture is a run of beats that must return to the neutral pose, so
 * that another can follow without a jump. Peek also starts from an entrance pose.
 */
#include "core/presentation/PipGesture.hpp"

#include <gtest/gtest.h>

namespace zendry {

TEST(PipPose, NeutralPoseAndEveryFieldTakesPartInEquality) {
    const PipPose neutral;
    // Three of the fourteen pose values rest at 1 and the others at 0, so a zero-filled pose is
    // not neutral.
    EXPECT_EQ(neutral, PipBeat(0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0).pose);
    double PipPose::*fields[] = {&PipPose::angle,    &PipPose::x,         &PipPose::y,        &PipPose::scaleX,
                                 &PipPose::scaleY,   &PipPose::lookX,     &PipPose::eyeOpen,  &PipPose::leftWing,
                                 &PipPose::rightWing, &PipPose::beakOpen, &PipPose::brow,     &PipPose::lookY,
                                 &PipPose::leftBrow, &PipPose::browKnit};
    // Each field is changed alone on a fresh pose. A field missing from the comparison would leave
    // the two equal and fail here.
    for (auto field : fields) {
        PipPose changed;
        changed.*field += 0.5;
        EXPECT_NE(changed, neutral);
    }
}

TEST(PipPose, OffsetScalesByDrawnSizeAndMotion) {
    PipPose pose;
    pose.x = 5;
    pose.y = -9;
    // The factor is 1 at size 160 with motion scale 1. At size 80 the header's scale brings it to
    // 1.25, so 5 becomes 6.25.
    EXPECT_EQ(pose.offset(80, PipPose::headerMotionScale), (PipPose::Offset{6.25, -11.25}));
    EXPECT_EQ(pose.offset(160, 1), (PipPose::Offset{5, -9}));
}

TEST(PipGesture, BeatCountsDurationsAndNeutralEnding) {
    struct Case {
        PipGesture gesture;
        size_t beats;
        double seconds;
    };
    const Case cases[] = {
        {PipGesture::greeting, 4, 1.2}, {PipGesture::curious, 6, 2.4},     {PipGesture::stretch, 4, 1.8},
        {PipGesture::hop, 5, 1.6},      {PipGesture::working, 4, 1.5},     {PipGesture::celebration, 6, 1.4},
        {PipGesture::peek, 4, 1.0},     {PipGesture::startled, 4, 0.7},    {PipGesture::shrug, 4, 1.0},
        {PipGesture::concern, 4, 0.8},
    };
    // A gesture added to allCases fails here until it gets a row in the table.
    ASSERT_EQ(std::size(cases), pipgesture::allCases.size());
    for (const Case& c : cases) {
        const auto beats = pipgesture::beats(c.gesture);
        ASSERT_EQ(beats.size(), c.beats) << static_cast<int>(c.gesture);
        EXPECT_NEAR(pipgesture::duration(c.gesture), c.seconds, 1e-9) << static_cast<int>(c.gesture);
        EXPECT_EQ(beats.back(), PipBeat(beats.back().duration, PipPose()));
        // The last beat is left out because it must be neutral, as checked above. A neutral beat
        // earlier would make the gesture pause at rest midway.
        for (size_t i = 0; i + 1 < beats.size(); ++i) EXPECT_NE(beats[i].pose, PipPose());
    }
}

TEST(PipGesture, KeyframesHoldTheirTunedValues) {
    // Two dense rows, written with every field, catch a value put on the wrong field.
    EXPECT_EQ(pipgesture::beats(PipGesture::hop)[1], PipBeat(0.3, -4, 5, -9, 1, 1, 0, 1, -45, 35, 0.4, 0, 0, 0, 0));
    EXPECT_EQ(pipgesture::beats(PipGesture::shrug)[0],
              PipBeat(0.2, -5, 0, -2, 1, 1.02, 0.3, 1, -32, 28, 0.15, 0, 0, 0.9, 0));
    EXPECT_EQ(pipgesture::beats(PipGesture::concern)[1],
              PipBeat(0.1, 2, 0, 0, 1, 1, 0.2, 0.05, 0, 0, 0, 0, 0.7, 0, 1));
}

TEST(PipGesture, OnlyPeekHasAnEntrancePose) {
    for (PipGesture g : pipgesture::allCases) {
        if (g == PipGesture::peek) {
            PipPose below;
            below.y = 150;
            EXPECT_EQ(pipgesture::entrance(g), below);
        } else {
            EXPECT_FALSE(pipgesture::entrance(g)) << static_cast<int>(g);
        }
    }
}

}  // namespace zendry
