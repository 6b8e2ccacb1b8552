#include "app/mascot/StagedPip.hpp"

#include <QPainter>
#include <QPainterPath>

#include "app/shell/AppColors.hpp"

namespace zendry {

void StagedPip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The icon's bird on a 256-unit grid, without the icon's tile.
    painter.scale(width() / 200.0, height() / 200.0);
    painter.translate(-40, -50);
    QPainterPath body;
    body.moveTo(70, 150);
    body.cubicTo(70, 106, 104, 72, 148, 72);
    body.cubicTo(170, 72, 188, 80, 200, 92);
    body.lineTo(174, 98);
    body.cubicTo(186, 108, 192, 122, 192, 138);
    body.cubicTo(192, 172, 164, 196, 126, 196);
    body.cubicTo(92, 196, 70, 176, 70, 150);
    painter.fillPath(body, appcolors::accent());
    painter.setBrush(appcolors::dynamic(QColor(252, 250, 242), QColor(43, 43, 38)));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(160, 116), 9, 9);
    QPainterPath beak;
    beak.moveTo(200, 98);
    beak.lineTo(226, 106);
    beak.lineTo(200, 116);
    beak.closeSubpath();
    painter.fillPath(beak, appcolors::wordmarkPeriod());
}

}  // namespace zendry
