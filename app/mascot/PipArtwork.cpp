/*
 * Paints the bird from back to front: tail, right wing, feet, body with belly, left wing, eyes,
 * brows and beak. Later parts hide the joints of earlier ones, so the order of the calls is part
 * of the picture. Coordinates are design units multiplied by `u`, and each part that moves gets
 * its own save and restore so that its turn does not reach the next one.
 */
#include "app/mascot/PipArtwork.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/mascot/PipPart.hpp"

namespace zendry::pipartwork {

namespace {

using Kind = PipPart::Kind;

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

QPen outline(const QColor& colour, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
    QPen pen(QBrush(colour), width, Qt::SolidLine, cap, join);
    pen.setMiterLimit(10);
    return pen;
}

// Turns what is drawn next by `degrees` (clockwise on screen) about a design point.
void turnAbout(QPainter& painter, double u, double x, double y, double degrees) {
    // Qt applies the last call to the points first: the pivot moves to the origin, the turn
    // happens there, and the pivot moves back.
    painter.translate(x * u, y * u);
    painter.rotate(degrees);
    painter.translate(-x * u, -y * u);
}

}  // namespace

QColor ink() { return rgb(0.12, 0.15, 0.15); }
QColor darkFeet() { return rgb(0.65, 0.6, 0.53); }

void draw(QPainter& painter, const QRectF& area, const PipPose& pose, bool dark) {
    const double side = std::min(area.width(), area.height());
    if (side <= 0) return;
    // Design units to painter units: a side of 640 gives 0.5, so the 16-unit part line is drawn 8
    // wide.
    const double u = side / 1280;
    const QRectF square(0, 0, side, side);
    auto part = [&](Kind kind) { return PipPart{kind}.path(square); };

    // The gradient spans the whole drawing square, whichever part it fills.
    QLinearGradient apricot(0, 0, side, side);
    apricot.setColorAt(0, rgb(1.0, 0.7, 0.4));
    apricot.setColorAt(1, rgb(0.97, 0.6, 0.29));
    const QPen partLine = outline(ink(), 16 * u, Qt::RoundCap, Qt::RoundJoin);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(area.topLeft());

    auto filledAndOutlined = [&](const QPainterPath& path, const QBrush& fill, const QPen& pen) {
        painter.fillPath(path, fill);
        painter.strokePath(path, pen);
    };

    filledAndOutlined(part(Kind::tail), apricot, partLine);

    painter.save();
    // The minus makes positive values turn counter-clockwise. At 90 the wing's lower end (1038,
    // 817) swings out to (1262, 557). The left wing uses the same sign, so there a positive value
    // swings the hanging end towards the body and a negative one away from it.
    turnAbout(painter, u, 1020, 575, -pose.rightWing);
    filledAndOutlined(part(Kind::rightWing), apricot, partLine);
    painter.restore();

    // Drawn before the body, whose fill and outline then cover the tops of the legs at y = 1068.
    painter.strokePath(part(Kind::feet), outline(dark ? darkFeet() : ink(), 21 * u, Qt::RoundCap, Qt::RoundJoin));

    const QPainterPath body = part(Kind::body);
    painter.fillPath(body, apricot);
    painter.save();
    // Intersecting keeps any clip the caller has set. The body's outline is stroked after the
    // restore, since this clip would cut off the outer half of the line.
    painter.setClipPath(body, Qt::IntersectClip);
    painter.fillPath(part(Kind::belly), rgb(1.0, 0.97, 0.9));
    painter.restore();
    painter.strokePath(body, outline(ink(), 17 * u, Qt::RoundCap, Qt::RoundJoin));

    // The wing's path stays open: filling closes it, the outline leaves the edge inside the body undrawn.
    painter.save();
    turnAbout(painter, u, 320, 575, -pose.leftWing);
    filledAndOutlined(part(Kind::leftWing), apricot, partLine);
    painter.restore();

    // Eyes: squashed vertically about their own centres, never below a slit.
    const double open = std::max(pose.eyeOpen, 0.06);
    auto eye = [&](double cx, double cy, double w, double h) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink());
        painter.drawEllipse(QPointF(cx * u, cy * u), w * u / 2, h * open * u / 2);
    };
    // The look values shift each eye by its own amount: lookX = 1 moves this one 19 units and the
    // other 15. With eyeOpen at 0 the height here is 64 × 0.06 = 3.84 units.
    eye(665 + 19 * pose.lookX, 468 + 22 * pose.lookY, 65, 64);
    eye(900 + 15 * pose.lookX, 427 + 18 * pose.lookY, 47, 53);

    painter.save();
    // Moving first puts the origin at the brow's centre, so the bar turns about itself. With brow
    // = 1 and the rest 0, the centre rises from y = 436 to 424 and the angle goes from -10 to -20
    // degrees. `leftBrow` acts on this brow alone.
    painter.translate((653 + 20 * pose.browKnit) * u, (436 - 12 * pose.brow - 34 * pose.leftBrow + 6 * pose.browKnit) * u);
    painter.rotate(-10 - 10 * pose.brow - 8 * pose.leftBrow - 16 * pose.browKnit);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink());
    painter.drawRoundedRect(QRectF(-56.5 * u, -6 * u, 113 * u, 12 * u), 6 * u, 6 * u);
    painter.restore();

    painter.save();
    painter.translate(-14 * pose.browKnit * u, (5 * pose.browKnit - 9 * pose.brow) * u);
    // The turn is applied to the curve before the shift above, so the pivot stays on the brow
    // wherever the shift takes it.
    turnAbout(painter, u, 900, 375, 7 * pose.brow + 18 * pose.browKnit);
    painter.strokePath(part(Kind::eyebrow), outline(ink(), 12 * u, Qt::RoundCap, Qt::MiterJoin));
    painter.restore();

    // The mouth lies under both beak halves. At beakOpen = 1 the upper half turns 13 degrees up
    // and the lower 22 degrees down about hinges at their left ends, which uncovers it.
    painter.fillPath(part(Kind::mouth), ink());
    const QPen beakLine = outline(ink(), 8 * u, Qt::FlatCap, Qt::RoundJoin);
    painter.save();
    turnAbout(painter, u, 806, 462, -13 * pose.beakOpen);
    filledAndOutlined(part(Kind::upperBeak), rgb(0.97, 0.43, 0.07), beakLine);
    painter.restore();
    painter.save();
    turnAbout(painter, u, 812, 498, 22 * pose.beakOpen);
    filledAndOutlined(part(Kind::lowerBeak), rgb(0.91, 0.34, 0.04), beakLine);
    painter.restore();

    painter.restore();
}

}  // namespace zendry::pipartwork
