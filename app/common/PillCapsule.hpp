#pragma once

class QPainter;
class QPainterPath;
class QPushButton;

namespace zendry {

// The capsule of the window's header pills: the button's rectangle with round ends in the accent tint, stronger
// under the pointer and fainter when disabled. Answers the shape, for what is drawn over it.
QPainterPath paintPillCapsule(QPainter& painter, const QPushButton& pill);

}  // namespace zendry
