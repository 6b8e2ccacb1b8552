#pragma once

#include <QObject>
#include <QVariantAnimation>

#include "core/presentation/PipGesture.hpp"

namespace zendry {

// The one pose of the main window's bird. `pose` is what the performance last set; `shown` is what is on
// screen now, passing to `pose` along the animation that set it. Every bird drawn from the stage shows `shown`.
class PipStage : public QObject {
    Q_OBJECT

public:
    enum class Curve { easeOut, easeInOut };

    explicit PipStage(QObject* parent = nullptr);

    const PipPose& pose() const { return pose_; }
    const PipPose& shown() const { return shown_; }

    // At once, stopping any animation.
    void set(const PipPose& pose);
    // Over `seconds` along the curve, starting from the pose on screen.
    void animate(const PipPose& pose, double seconds, Curve curve);

    static PipPose interpolate(const PipPose& from, const PipPose& to, double t);

signals:
    // Only when one of the pose's values differs.
    void poseChanged();
    void shownChanged();

private:
    void store(const PipPose& pose);
    void show(const PipPose& pose);

    PipPose pose_;
    PipPose shown_;
    PipPose from_;
    QVariantAnimation animation_;
};

}  // namespace zendry
