#pragma once

#include <QColor>
#include <QRectF>

#include "core/presentation/PipGesture.hpp"

class QPainter;

namespace zendry {

// The bird as vector artwork at one pose: its parts filled and outlined, wings, eyes, brows and beak moved by
// the pose. The whole-body values (angle, shift, scale) are left to the view that places it.
namespace pipartwork {

QColor ink();
QColor darkFeet();

// Draws into the square of side min(width, height) at the area's top-left corner. `dark` recolours the feet.
void draw(QPainter& painter, const QRectF& area, const PipPose& pose, bool dark);

}  // namespace pipartwork
}  // namespace zendry
