/*
 * Measures and paints the comparison's overlays with the caller's painter, whose state the draw
 * functions leave as they found it. Title chips take two steps: placing elides and positions the
 * text, drawing paints the result. Both steps derive their font through pillFont(), so the painter
 * must carry the base font that was used for placing, or the text will not fit its capsule.
 */
#include "app/compare/ComparePainting.hpp"

#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>

namespace zendry {

namespace {

constexpr double pillPadding = 8, pillGap = 8;

QFont pillFont(QFont font) {
    font.setPixelSize(captionPixelSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

Pill placePill(const QFont& base, const QString& title, QPointF anchor, Qt::Alignment side, double room) {
    const QFontMetricsF metrics(pillFont(base));
    Pill pill;
    // A room of 116 leaves 100 for the text; a room smaller than the padding counts as zero, not
    // as a negative width.
    pill.text = metrics.elidedText(title, Qt::ElideRight, std::max(0.0, room - 2 * pillPadding));
    if (pill.text.isEmpty()) return pill;
    const QSizeF size(metrics.horizontalAdvance(pill.text) + 2 * pillPadding, metrics.height() + 6);
    // For a right-aligned chip the anchor is the right edge: anchored at 200 and 60 wide, it
    // starts at 140.
    pill.capsule = QRectF(side & Qt::AlignRight ? anchor - QPointF(size.width(), 0) : anchor, size);
    return pill;
}

std::pair<Pill, Pill> placePillRow(const QFont& base, const QRectF& row, const QString& left, const QString& right) {
    // A row 208 wide gives each chip 100, so the left one ends by 100 and the right one starts at
    // 108 or later.
    const double half = (row.width() - pillGap) / 2;
    return {placePill(base, left, row.topLeft(), Qt::AlignLeft, half),
            placePill(base, right, row.topRight(), Qt::AlignRight, half)};
}

void drawPill(QPainter& painter, const Pill& pill) {
    if (pill.text.isEmpty()) return;
    painter.save();
    painter.setFont(pillFont(painter.font()));
    const double radius = pill.capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawRoundedRect(pill.capsule, radius, radius);
    painter.setPen(Qt::white);
    painter.drawText(pill.capsule, Qt::AlignCenter, pill.text);
    painter.restore();
}

void drawDivider(QPainter& painter, const QRectF& picture, double x) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // A white line edged with dark either side, so that it shows on a white page as on a dark photo.
    painter.setBrush(QColor(0, 0, 0, 115));
    painter.drawRect(QRectF(x - 2, picture.top(), 4, picture.height()));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(x - 1, picture.top(), 2, picture.height()));
    const QPointF centre(x, picture.center().y());
    painter.setBrush(QColor(0, 0, 0, 50));
    // A soft shadow, one unit lower than the handle: it reaches 16.5 below the centre, against
    // 14.5 for the handle with its outline.
    painter.drawEllipse(centre + QPointF(0, 1), 15.5, 15.5);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 115), 1));
    painter.drawEllipse(centre, 14, 14);
    QPen chevron(QColor(0, 0, 0, 191), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(chevron);
    painter.setBrush(Qt::NoBrush);
    const double h = 3.5, w = 2.5, gap = 2;
    painter.drawPolyline(QPolygonF({centre + QPointF(-gap, -h), centre + QPointF(-gap - w, 0), centre + QPointF(-gap, h)}));
    painter.drawPolyline(QPolygonF({centre + QPointF(gap, -h), centre + QPointF(gap + w, 0), centre + QPointF(gap, h)}));
    painter.restore();
}

void drawFrameBorder(QPainter& painter, const QRectF& frame, QColor primary) {
    painter.save();
    primary.setAlphaF(0.08f);
    painter.setPen(QPen(primary, 1));
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on its path, so the half-unit inset keeps it inside the frame, and the
    // radius shrinks from 6 to 5.5 to match.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    painter.restore();
}

}  // namespace zendry
