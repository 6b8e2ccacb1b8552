/*
 * Holds the keyframe animation of each gesture and answers questions about it. One table, indexed
 * by the gesture's enum value, feeds both the beats handed out and their total duration, so the
 * two cannot drift apart. The starting pose is kept outside the table, because it is where a
 * performance begins and not a pose to be reached in a given time.
 */
#include "core/presentation/PipGesture.hpp"

#include <vector>

namespace zendry::pipgesture {

namespace {

using P = PipPose;

// Hand-tuned keyframes: they give the bird its character. Fields left out are neutral.
const std::vector<PipBeat>& table(PipGesture gesture) {
    // Built once, on the first call, and unchanged afterwards. The entries stand in the order of
    // PipGesture, so a new gesture needs its entry at the matching place. A beat inherits nothing
    // from the one before it: in curious the third beat sets only eyeOpen, so angle and lookX go
    // back to 0 during the blink. To keep a pose, a beat repeats it, as the second beat of curious
    // does for 0.45 seconds.
    static const std::array<std::vector<PipBeat>, 10> all{{
        // greeting
        {{0.2, P{.lookX = -0.4, .eyeOpen = 0.15}},
         {0.35, P{.angle = -3, .lookX = 0.5, .leftWing = -35, .brow = 0.8}},
         {0.3, P{.leftWing = -12, .beakOpen = 0.7, .brow = 0.8}},
         {0.35, P{}}},
        // curious
        {{0.35, P{.angle = -3, .lookX = -1, .brow = 0.7}},
         {0.45, P{.angle = -3, .lookX = -1, .brow = 0.7}},
         {0.12, P{.eyeOpen = 0.05}},
         {0.38, P{.angle = 3, .lookX = 1, .brow = -0.5}},
         {0.5, P{.angle = 3, .lookX = 1, .beakOpen = 0.25, .brow = -0.5}},
         {0.6, P{}}},
        // stretch
        {{0.25, P{.scaleX = 1.03, .scaleY = 0.96, .eyeOpen = 0.1}},
         {0.55, P{.y = -3,
                  .scaleX = 0.96,
                  .scaleY = 1.06,
                  .eyeOpen = 0.1,
                  .leftWing = -60,
                  .rightWing = 55,
                  .beakOpen = 0.85}},
         {0.3, P{.y = -3, .leftWing = -50, .rightWing = 45, .beakOpen = 0.4}},
         {0.7, P{}}},
        // hop
        {{0.2, P{.scaleX = 1.04, .scaleY = 0.94, .eyeOpen = 0.15, .leftWing = 10}},
         {0.3, P{.angle = -4, .x = 5, .y = -9, .leftWing = -45, .rightWing = 35, .beakOpen = 0.4}},
         {0.3, P{.angle = 3, .x = 5, .scaleX = 1.03, .scaleY = 0.96, .eyeOpen = 0.2, .leftWing = -15}},
         {0.35, P{.angle = 3, .x = 3, .lookX = -0.6, .brow = 0.8}},
         {0.45, P{}}},
        // working
        {{0.35, P{.angle = -2,
                  .scaleX = 1.04,
                  .scaleY = 0.97,
                  .lookX = -0.4,
                  .eyeOpen = 0.65,
                  .leftWing = 16,
                  .rightWing = -12,
                  .brow = -0.8}},
         {0.45, P{.angle = 2, .y = -2, .lookX = 0.5, .leftWing = -28, .rightWing = 24, .beakOpen = 0.55}},
         {0.3, P{.eyeOpen = 0.1, .leftWing = 12, .rightWing = -10, .beakOpen = 0.2}},
         {0.4, P{}}},
        // celebration
        {{0.15, P{.scaleX = 1.04, .scaleY = 0.94, .eyeOpen = 0.15}},
         {0.25, P{.angle = -4, .y = -10, .leftWing = -65, .rightWing = 55, .beakOpen = 0.9, .brow = 0.8}},
         {0.2, P{.scaleX = 1.03, .scaleY = 0.97, .eyeOpen = 0.25, .leftWing = -25, .rightWing = 20}},
         {0.2, P{.angle = 3, .y = -4, .leftWing = -50, .rightWing = 45, .beakOpen = 0.7}},
         {0.2, P{.angle = 4, .lookX = 0.3, .leftWing = -15, .brow = 1}},
         {0.4, P{}}},
        // peek
        {{0.35, P{.y = 6, .scaleX = 1.03, .scaleY = 0.97, .lookX = 0.4}},
         {0.12, P{.lookX = 0.4, .eyeOpen = 0.05}},
         {0.25, P{.lookX = 0.6, .beakOpen = 0.6, .brow = 0.6}},
         {0.28, P{}}},
        // startled
        {{0.1, P{.y = -3, .scaleX = 0.98, .scaleY = 1.03, .brow = 1}},
         {0.1, P{.y = -3, .eyeOpen = 0.05, .brow = 1}},
         {0.15, P{.y = -1, .lookX = 0.3, .brow = 0.6}},
         {0.35, P{}}},
        // shrug
        {{0.2, P{.angle = -5,
                 .y = -2,
                 .scaleY = 1.02,
                 .lookX = 0.3,
                 .leftWing = -32,
                 .rightWing = 28,
                 .beakOpen = 0.15,
                 .leftBrow = 0.9}},
         {0.35, P{.angle = -6,
                  .y = -2,
                  .scaleY = 1.02,
                  .lookX = 0.35,
                  .leftWing = -34,
                  .rightWing = 30,
                  .beakOpen = 0.1,
                  .leftBrow = 1}},
         {0.2, P{.angle = -2, .lookX = 0.15, .leftWing = -10, .rightWing = 8, .leftBrow = 0.4}},
         {0.25, P{}}},
        // concern
        {{0.15, P{.angle = 2, .lookX = 0.2, .lookY = 0.7, .browKnit = 1}},
         {0.1, P{.angle = 2, .lookX = 0.2, .eyeOpen = 0.05, .lookY = 0.7, .browKnit = 1}},
         {0.3, P{.angle = 3, .lookX = 0.3, .lookY = 1, .browKnit = 1}},
         {0.25, P{}}},
    }};
    // The index is not checked, so the array length and the enum have to grow together.
    return all[static_cast<size_t>(gesture)];
}

}  // namespace

// The span points into the static table and owns nothing; it stays usable after the call because
// the vectors there are const.
std::span<const PipBeat> beats(PipGesture gesture) { return table(gesture); }

double duration(PipGesture gesture) {
    // For greeting this adds 0.2, 0.35, 0.3 and 0.35 to about 1.2 seconds; the closing return to
    // the neutral pose is included.
    double total = 0;
    for (const PipBeat& beat : table(gesture)) total += beat.duration;
    return total;
}

// Shifts count in 1/160 of the drawn size, so y = 150 sets an 80-point bird 75 points low at a
// motion scale of 1; the first beat of peek then takes it to y = 6 in 0.35 seconds.
std::optional<PipPose> entrance(PipGesture gesture) {
    // The peeking bird starts below its place and rises into view.
    if (gesture == PipGesture::peek) return PipPose{.y = 150};
    return std::nullopt;
}

}  // namespace zendry::pipgesture
