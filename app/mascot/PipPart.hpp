#pragma once

#include <QPainterPath>
#include <QRectF>

namespace zendry {

// One part of the bird as a fixed outline in its 1280 × 1280 design square, scaled to the rectangle it is
// drawn in. The shapes never move; the artwork turns and shifts the finished layers.
struct PipPart {
    enum class Kind { body, belly, tail, leftWing, rightWing, feet, eyebrow, mouth, upperBeak, lowerBeak };

    Kind kind;

    // The outline scaled by (width / 1280, height / 1280) about (0, 0): the rectangle's origin is not applied.
    QPainterPath path(const QRectF& rect) const;
};

}  // namespace zendry
