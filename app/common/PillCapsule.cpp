/*
 * Fills a button's rounded background in the accent tint and returns its outline.
 */
#include "app/common/PillCapsule.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "app/common/AppColors.hpp"

namespace zendry {

QPainterPath paintPillCapsule(QPainter& painter, const QPushButton& pill) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so a one-pixel line along the returned shape lies within the
    // button.
    const QRectF box = QRectF(pill.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
    QColor tint = appcolors::accent();
    // Hovering counts only while the button is enabled.
    tint.setAlphaF(pill.isEnabled() ? (pill.underMouse() ? 0.22f : 0.15f) : 0.08f);
    painter.fillPath(shape, tint);
    return shape;
}

}  // namespace zendry
