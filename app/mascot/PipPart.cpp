/*
 * Holds the bird's outlines as fixed coordinates and scales the chosen one to the size asked for.
 * `design` builds a part in the 1280-unit square and `path` maps it to the rectangle. The parts
 * are fitted to each other and to the pivots written out in the artwork, so moving a point here
 * can open a gap or shift a hinge there.
 */
#include "app/mascot/PipPart.hpp"

#include <QTransform>

namespace zendry {

namespace {

using Kind = PipPart::Kind;

// The tables give a curve's end point first; Qt wants the control points first.
struct Outline {
    QPainterPath path;
    void move(double x, double y) { path.moveTo(x, y); }
    void line(double x, double y) { path.lineTo(x, y); }
    // The body's first curve, cubic(493, 67, 462, 192, 460, 104), ends at (493, 67), leaves its
    // start towards (462, 192) and arrives from (460, 104).
    void cubic(double x, double y, double c1x, double c1y, double c2x, double c2y) {
        path.cubicTo(c1x, c1y, c2x, c2y, x, y);
    }
    void quad(double x, double y, double cx, double cy) { path.quadTo(cx, cy, x, y); }
    void close() { path.closeSubpath(); }
};

QPainterPath design(Kind kind) {
    Outline o;
    switch (kind) {
        case Kind::body:
            // The last curve returns to this start point, so closing adds no straight edge. If one
            // of the two moves, the other must follow.
            o.move(538, 181);
            o.cubic(493, 67, 462, 192, 460, 104);
            o.cubic(665, 205, 540, 32, 625, 117);
            o.cubic(1058, 563, 850, 197, 1006, 338);
            o.cubic(1005, 937, 1107, 744, 1063, 851);
            o.cubic(747, 1073, 956, 1020, 839, 1066);
            o.cubic(347, 971, 571, 1112, 418, 1054);
            o.cubic(273, 557, 249, 872, 226, 728);
            o.cubic(515, 230, 305, 416, 399, 301);
            o.cubic(489, 174, 467, 199, 461, 180);
            o.cubic(538, 181, 504, 164, 523, 177);
            o.close();
            break;
        case Kind::belly:
            // The bottom curve passes about (701, 1082), almost on the body's own lower edge,
            // which is why the artwork clips the belly to the body.
            o.move(558, 1053);
            o.cubic(528, 827, 474, 1010, 481, 925);
            o.cubic(836, 568, 593, 682, 742, 567);
            o.cubic(1030, 743, 970, 551, 1027, 641);
            o.cubic(866, 1023, 1049, 890, 964, 983);
            o.cubic(558, 1053, 753, 1090, 641, 1104);
            o.close();
            break;
        case Kind::tail:
            // Closing draws a straight edge from (366, 965) to (287, 872). It lies inside the
            // body, which is painted later and hides it.
            o.move(287, 872);
            o.cubic(174, 855, 232, 860, 178, 840);
            o.cubic(266, 935, 152, 876, 201, 932);
            o.cubic(221, 957, 210, 935, 202, 947);
            o.cubic(366, 965, 251, 1006, 311, 995);
            o.close();
            break;
        case Kind::leftWing:
            // Left open: the fill closes it inside the body, the outline does not draw that edge.
            o.move(316, 552);
            o.cubic(148, 691, 225, 588, 143, 651);
            o.cubic(282, 812, 137, 752, 215, 797);
            o.cubic(255, 859, 231, 802, 226, 840);
            o.cubic(383, 797, 298, 889, 375, 851);
            o.cubic(276, 698, 408, 765, 329, 701);
            o.cubic(344, 655, 309, 693, 334, 670);
            break;
        case Kind::rightWing:
            // The closing edge, at x = 1022 to 1038, is covered by the body at rest: the body
            // reaches x = 1058 at y = 563.
            o.move(1022, 550);
            o.cubic(1108, 708, 1081, 597, 1115, 657);
            o.cubic(1038, 817, 1114, 764, 1067, 800);
            o.close();
            break;
        case Kind::feet:
            // Two equal feet 214 units apart. Three toes meet at the ankle, (526, 1136) for the
            // first foot and (740, 1136) for the second. The lines are open and meant for stroking
            // only.
            for (double dx : {0.0, 214.0}) {
                o.move(518 + dx, 1068);
                o.line(526 + dx, 1136);
                o.line(455 + dx, 1160);
                o.move(526 + dx, 1136);
                o.line(501 + dx, 1182);
                o.move(526 + dx, 1136);
                o.line(570 + dx, 1170);
            }
            break;
        case Kind::eyebrow:
            o.move(873, 384);
            o.cubic(925, 363, 889, 359, 910, 350);
            break;
        case Kind::mouth:
            // The mouth and both beak halves meet at the tip, x = 884 or 885 and y = 468, so the
            // closed beak has no gap there.
            o.move(807, 452);
            o.line(884, 468);
            o.line(820, 522);
            o.close();
            break;
        case Kind::upperBeak:
            o.move(808, 450);
            o.quad(885, 468, 827, 440);
            o.line(809, 503);
            o.quad(808, 450, 792, 470);
            o.close();
            break;
        case Kind::lowerBeak:
            o.move(810, 503);
            o.line(885, 468);
            o.quad(821, 522, 852, 505);
            o.close();
            break;
    }
    return o.path;
}

}  // namespace

QPainterPath PipPart::path(const QRectF& rect) const {
    // A 640-unit square maps (538, 181) to (269, 90.5). A rectangle that is not square would
    // stretch the part.
    QPainterPath scaled = QTransform::fromScale(rect.width() / 1280, rect.height() / 1280).map(design(kind));
    // Under Qt's default odd-even rule, a spot that an outline encloses twice would become a hole.
    scaled.setFillRule(Qt::WindingFill);
    return scaled;
}

}  // namespace zendry
