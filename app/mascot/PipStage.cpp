/*
 * Keeps two poses, the goal and the one on screen, and moves the second towards the first. Both
 * set() and animate() stop the running animation and store the goal before anything new is shown;
 * each animation step then mixes the pose it started from with the goal and shows the result.
 */
#include "app/mascot/PipStage.hpp"

#include <QEasingCurve>
#include <QPointF>

namespace zendry {

namespace {

QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

}  // namespace

PipStage::PipStage(QObject* parent) : QObject(parent) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { show(interpolate(from_, pose_, value.toDouble())); });
}

void PipStage::set(const PipPose& pose) {
    animation_.stop();
    store(pose);
    show(pose);
}

void PipStage::animate(const PipPose& pose, double seconds, Curve curve) {
    animation_.stop();
    store(pose);
    if (seconds <= 0) {
        show(pose);
        return;
    }
    // The start is the pose on screen, not the old goal, so a gesture that cuts in halfway does
    // not make the bird jump.
    from_ = shown_;
    animation_.setEasingCurve(curve == Curve::easeOut ? bezier(0, 0, 0.58, 1) : bezier(0.42, 0, 0.58, 1));
    // Rounded to whole milliseconds and at least one: 0.35 s gives 350, 0.0002 s gives 1 rather
    // than 0.
    animation_.setDuration(std::max(1, int(seconds * 1000 + 0.5)));
    animation_.start();
}

PipPose PipStage::interpolate(const PipPose& a, const PipPose& b, double t) {
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return {mix(a.angle, b.angle),       mix(a.x, b.x),           mix(a.y, b.y),
            mix(a.scaleX, b.scaleX),     mix(a.scaleY, b.scaleY), mix(a.lookX, b.lookX),
            mix(a.eyeOpen, b.eyeOpen),   mix(a.leftWing, b.leftWing), mix(a.rightWing, b.rightWing),
            mix(a.beakOpen, b.beakOpen), mix(a.brow, b.brow),     mix(a.lookY, b.lookY),
            mix(a.leftBrow, b.leftBrow), mix(a.browKnit, b.browKnit)};
}

void PipStage::store(const PipPose& pose) {
    if (pose == pose_) return;
    pose_ = pose;
    emit poseChanged();
}

void PipStage::show(const PipPose& pose) {
    if (pose == shown_) return;
    shown_ = pose;
    emit shownChanged();
}

}  // namespace zendry
