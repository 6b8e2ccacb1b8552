/*
 * Builds the symbols as paths in a unit box and renders them as icons. The path functions share no
 * state, and triangle() is the common part of play() and the two frame-step symbols. icon() scales
 * a path to the shorter side of the requested box and fills it in one colour.
 */
#include "app/video/VideoGlyphs.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace zendry::videoglyphs {

QPainterPath film() {
    QPainterPath strip;
    strip.addRoundedRect(QRectF(0.08, 0.12, 0.84, 0.76), 0.1, 0.1);
    // Sprocket holes down both edges and the two frames between them are cut out.
    QPainterPath holes;
    // The holes start at 0.19, 0.365, 0.54 and 0.715; the last ends at 0.815, inside the strip's
    // lower edge at 0.88.
    for (int i = 0; i < 4; ++i) {
        const double y = 0.19 + i * 0.175;
        holes.addRoundedRect(QRectF(0.14, y, 0.09, 0.1), 0.02, 0.02);
        holes.addRoundedRect(QRectF(0.77, y, 0.09, 0.1), 0.02, 0.02);
    }
    holes.addRoundedRect(QRectF(0.3, 0.19, 0.4, 0.28), 0.03, 0.03);
    holes.addRoundedRect(QRectF(0.3, 0.53, 0.4, 0.28), 0.03, 0.03);
    return strip.subtracted(holes);
}

namespace {

QPainterPath triangle(double left, double right, bool pointsRight) {
    QPainterPath p;
    // For previousFrame() the tip lies at 0.3 and the upright edge at 0.9, beside the bar on the
    // left.
    const double tip = pointsRight ? right : left, base = pointsRight ? left : right;
    p.moveTo(base, 0.12);
    p.lineTo(tip, 0.5);
    p.lineTo(base, 0.88);
    p.closeSubpath();
    return p;
}

}  // namespace

QPainterPath previousFrame() {
    QPainterPath p = triangle(0.3, 0.9, false);
    p.addRoundedRect(QRectF(0.1, 0.12, 0.14, 0.76), 0.04, 0.04);
    return p;
}

QPainterPath nextFrame() {
    QPainterPath p = triangle(0.1, 0.7, true);
    p.addRoundedRect(QRectF(0.76, 0.12, 0.14, 0.76), 0.04, 0.04);
    return p;
}

QPainterPath play() { return triangle(0.2, 0.88, true); }

QPainterPath pause() {
    QPainterPath p;
    p.addRoundedRect(QRectF(0.2, 0.12, 0.2, 0.76), 0.05, 0.05);
    p.addRoundedRect(QRectF(0.6, 0.12, 0.2, 0.76), 0.05, 0.05);
    return p;
}

QPainterPath sun() {
    QPainterPath p;
    p.addEllipse(QPointF(0.5, 0.5), 0.2, 0.2);
    // Taking a disc of radius 0.13 out of one of 0.2 leaves a band 0.07 thick.
    QPainterPath ring;
    ring.addEllipse(QPointF(0.5, 0.5), 0.13, 0.13);
    p = p.subtracted(ring);
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        QPainterPath ray;
        // Drawn around the origin, 0.3 to 0.46 away from it, so that rotating carries it round the
        // disc and its outer end stays within the box.
        ray.addRoundedRect(QRectF(-0.04, 0.3, 0.08, 0.16), 0.04, 0.04);
        QTransform t;
        // The transform added last acts on the points first: the ray is turned about the origin,
        // then moved to the centre.
        t.translate(0.5, 0.5);
        t.rotateRadians(a);
        p.addPath(t.map(ray));
    }
    return p;
}

QPainterPath handlePlate() {
    QPainterPath p;
    p.addEllipse(QPointF(0.5, 0.5), 0.46, 0.46);
    return p;
}

QPainterPath handleArrows() {
    // A bar with an arrowhead at each end.
    QPainterPath p;
    p.moveTo(0.2, 0.5);
    p.lineTo(0.38, 0.33);
    p.lineTo(0.38, 0.45);
    p.lineTo(0.62, 0.45);
    p.lineTo(0.62, 0.33);
    p.lineTo(0.8, 0.5);
    p.lineTo(0.62, 0.67);
    p.lineTo(0.62, 0.55);
    p.lineTo(0.38, 0.55);
    p.lineTo(0.38, 0.67);
    p.closeSubpath();
    return p;
}

QIcon icon(const QPainterPath& glyph, QColor colour, QSize size) {
    // Without an application object the ratio is 1. At a ratio of 1.5, 14 points become 21 pixels.
    const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(std::lround(size.width() * ratio), std::lround(size.height() * ratio)));
    // From here the painter works in points, so the code below uses `size` and not the pixel
    // count.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap starts with undefined content.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Square glyphs centred in a box that may be wider than tall.
    const double side = std::min(size.width(), size.height());
    // A box of 20 × 14 gives a side of 14 and a shift of 3 to the right.
    painter.translate((size.width() - side) * 0.5, (size.height() - side) * 0.5);
    painter.scale(side, side);
    painter.fillPath(glyph, colour);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace zendry::videoglyphs
