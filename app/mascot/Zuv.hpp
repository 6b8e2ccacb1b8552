#pragma once

#include <QImage>
#include <QWidget>

#include "core/presentation/PipGesture.hpp"

namespace zendry {

enum class PipArtworkStyle {
    articulated,  // the vector bird at the pose, moved, turned and scaled by its whole-body values
    original,     // the still picture Zuv.png, ignoring the pose
};

namespace zuv {

// The picture shipped in the resources folder, read once; null when it is missing or unreadable.
const QImage& image();

// Draws the mascot in the size × size frame centred in `area`. The whole-body values move the drawing,
// anchored at the frame's bottom centre, and may take it outside the frame. `picture` serves the
// original style; a null one falls back to the vector bird at rest.
void paint(QPainter& painter, const QRectF& area, double size, const PipPose& pose, PipArtworkStyle style,
           double motionScale, bool dark, const QImage& picture = image());

}  // namespace zuv

// The mascot drawn at one pose. It is decoration: the mouse passes through it and accessibility tools do not
// see it. `overdraw` extra points on each side leave room for a pose that moves the bird out of its frame.
class Zuv : public QWidget {
    Q_OBJECT

public:
    Zuv(double size, double motionScale, PipArtworkStyle style = PipArtworkStyle::articulated, int overdraw = 0,
        QWidget* parent = nullptr);

    const PipPose& pose() const { return pose_; }
    void setPose(const PipPose& pose);
    double size() const { return size_; }
    double motionScale() const { return motionScale_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    double motionScale_;
    PipArtworkStyle style_;
    PipPose pose_;
};

}  // namespace zendry
