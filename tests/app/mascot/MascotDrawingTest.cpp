/*
 * Checks the drawn bird by its pixels and its outlines by their path elements. Most tests render
 * into a transparent square image through zuv::paint and then compare whole images or probe single
 * points. Points given in the artwork's 1280-unit square are scaled to the image side, and at a
 * side of 1280 one unit is one pixel. Exact image comparisons depend on both pictures having the
 * same size and format.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>

#include "app/mascot/PipArtwork.hpp"
#include "app/mascot/PipPart.hpp"
#include "app/mascot/Zuv.hpp"

namespace zendry {
namespace {

using Kind = PipPart::Kind;

// A negative size makes the figure fill the image. The fill is needed because a new QImage holds
// undefined pixels, which would spoil comparisons and the alpha checks.
QImage render(int side, const PipPose& pose, PipArtworkStyle style = PipArtworkStyle::articulated,
              double motionScale = 1.0, bool dark = false, const QImage& picture = QImage(), double size = -1) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    zuv::paint(painter, QRectF(0, 0, side, side), size < 0 ? side : size, pose, style, motionScale, dark, picture);
    return image;
}

// Moves by whole pixels, so nothing is resampled and the result can be compared exactly; what
// leaves the image is cut off and the space gained is transparent.
QImage shifted(const QImage& source, int dx, int dy) {
    QImage out(source.size(), source.format());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawImage(dx, dy, source);
    return out;
}

// The rows holding any visible pixel, top and bottom.
std::pair<int, int> inkedRows(const QImage& image) {
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return {top, bottom};
}

bool isInk(QRgb pixel) {
    const QColor ink = pipartwork::ink();
    // Demands full opacity and allows a difference of up to 7 per channel, so half-transparent
    // edge pixels do not count as ink.
    return qAlpha(pixel) == 255 && std::abs(qRed(pixel) - ink.red()) < 8 && std::abs(qGreen(pixel) - ink.green()) < 8 &&
           std::abs(qBlue(pixel) - ink.blue()) < 8;
}

TEST(PipPart, PathsScaleAboutTheOriginAndKeepTheirOpenOutlines) {
    struct Case {
        QRectF rect;
        QPointF bodyStart;
    };
    // Width and height scale separately and the rectangle's position is ignored: 1280 × 640 takes
    // (538, 181) to (538, 90.5), while an origin of (10, 10) changes nothing. An empty rectangle
    // collapses the path to zero.
    for (const Case& c : {Case{{0, 0, 1280, 1280}, {538, 181}}, Case{{0, 0, 128, 128}, {53.8, 18.1}},
                          Case{{10, 10, 1280, 1280}, {538, 181}}, Case{{0, 0, 1280, 640}, {538, 90.5}},
                          Case{{0, 0, 0, 0}, {0, 0}}}) {
        const QPainterPath body = PipPart{Kind::body}.path(c.rect);
        EXPECT_NEAR(body.elementAt(0).x, c.bodyStart.x(), 1e-9) << c.rect.width() << "x" << c.rect.height();
        EXPECT_NEAR(body.elementAt(0).y, c.bodyStart.y(), 1e-9) << c.rect.width() << "x" << c.rect.height();
    }
    // A cubic step's end comes last in Qt's elements: the body's first curve ends at (493, 67).
    const QPainterPath body = PipPart{Kind::body}.path({0, 0, 1280, 1280});
    EXPECT_EQ(body.elementAt(3).x, 493);
    EXPECT_EQ(body.elementAt(1).x, 462);
    EXPECT_EQ(body.fillRule(), Qt::WindingFill);

    const QPainterPath wing = PipPart{Kind::leftWing}.path({0, 0, 1280, 1280});
    const QPointF last = wing.elementAt(wing.elementCount() - 1);
    EXPECT_EQ(last, QPointF(344, 655));  // not closed back to (316, 552)

    const QPainterPath feet = PipPart{Kind::feet}.path({0, 0, 1280, 1280});
    int moves = 0;
    // Each move begins a separate stroke, so this counts the strokes that make up the feet.
    for (int i = 0; i < feet.elementCount(); ++i) moves += feet.elementAt(i).isMoveTo();
    EXPECT_EQ(moves, 6);
    EXPECT_EQ(feet.elementAt(feet.elementCount() - 1), QPointF(784, 1170));
}

TEST(PipArtwork, TheNeutralPoseIsDrawnUntransformedAtTheAreasTopLeft) {
    // In a 640 × 400 area the square is 400 at the top-left corner.
    QImage viaZuv(640, 400, QImage::Format_ARGB32_Premultiplied), direct = viaZuv;
    viaZuv.fill(Qt::transparent);
    direct.fill(Qt::transparent);
    {
        QPainter painter(&direct);
        pipartwork::draw(painter, QRectF(0, 0, 640, 400), PipPose(), false);
    }
    {
        QPainter painter(&viaZuv);
        // zuv::paint centres the square in its area: the area from -120, 640 wide, has its centre
        // at x 200, so a square of 400 begins at 0, just where the direct drawing puts it.
        zuv::paint(painter, QRectF(-120, 0, 640, 400), 400, PipPose(), PipArtworkStyle::articulated, 1.0, false, QImage());
    }
    EXPECT_EQ(viaZuv, direct);
    // Nothing right of the square.
    for (int y = 0; y < 400; y += 4) EXPECT_EQ(qAlpha(direct.pixel(420, y)), 0);
}

TEST(PipArtwork, ThePoseOffsetMovesTheFigureByExactlyItsFormula) {
    struct Case {
        int size;
        double motionScale;
        int dx, dy;
    };
    // x 1, y −2: size ÷ 160 × motion scale points per unit.
    for (const Case& c : {Case{160, 1, 1, -2}, Case{160, 2, 2, -4}, Case{320, 1.5, 3, -6}, Case{160, 0, 0, 0}}) {
        PipPose pose;
        pose.x = 1;
        pose.y = -2;
        const QImage moved = render(c.size, pose, PipArtworkStyle::articulated, c.motionScale);
        EXPECT_EQ(moved, shifted(render(c.size, PipPose()), c.dx, c.dy)) << c.size << " " << c.motionScale;
    }
}

TEST(PipArtwork, ScalingAndTurningAnchorAtTheBottomCentre) {
    const auto [top, bottom] = inkedRows(render(256, PipPose()));
    PipPose squashed;
    squashed.scaleY = 0.9;
    const auto [squashedTop, squashedBottom] = inkedRows(render(256, squashed));
    // The anchor is the square's bottom edge, 18 px below the toes: they barely move.
    EXPECT_NEAR(squashedBottom, bottom, 2.5);
    EXPECT_GT(squashedTop, top + 10);

    // Turning clockwise about the bottom centre moves the head to the right.
    PipPose turned;
    turned.angle = 5;
    const QImage upright = render(256, PipPose()), leaning = render(256, turned);
    auto firstInked = [](const QImage& image, int row) {
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, row)) > 0) return x;
        return -1;
    };
    EXPECT_GT(firstInked(leaning, 80), firstInked(upright, 80));
}

TEST(PipArtwork, TheBellyNeverShowsOutsideTheBody) {
    const int side = 512;
    const QImage image = render(side, PipPose());
    const QPainterPath body = PipPart{Kind::body}.path({0, 0, double(side), double(side)});
    int cream = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QRgb p = image.pixel(x, y);
            // Only opaque pixels in a narrow colour range are taken, which leaves out blended
            // edges. The count at the end keeps the test from passing when no pixel matches.
            if (qAlpha(p) == 255 && qRed(p) == 255 && qGreen(p) >= 245 && qBlue(p) >= 225 && qBlue(p) <= 235) {
                ++cream;
                // The half pixel tests the pixel's centre and not its corner.
                EXPECT_TRUE(body.contains(QPointF(x + 0.5, y + 0.5))) << x << "," << y;
            }
        }
    EXPECT_GT(cream, 1000);
}

TEST(PipArtwork, TheDarkAppearanceRecoloursOnlyTheFeet) {
    const int side = 512;
    const QImage light = render(side, PipPose()), dark = render(side, PipPose(), PipArtworkStyle::articulated, 1, true);
    QPainterPathStroker stroker;
    // The 21 units become 8.4 px at this side, and 3 more leave 1.5 px on either side for the
    // softened edges.
    stroker.setWidth(21.0 * side / 1280 + 3);
    const QPainterPath feet = stroker.createStroke(PipPart{Kind::feet}.path({0, 0, double(side), double(side)}));
    int differing = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (light.pixel(x, y) != dark.pixel(x, y)) {
                ++differing;
                EXPECT_TRUE(feet.contains(QPointF(x + 0.5, y + 0.5))) << x << "," << y;
            }
    EXPECT_GT(differing, 200);
    // A point on the feet, about (210, 460) in this image, must itself change.
    EXPECT_NE(dark.pixel(int(526.0 * side / 1280), int(1150.0 * side / 1280)), light.pixel(int(526.0 * side / 1280), int(1150.0 * side / 1280)));
}

TEST(PipArtwork, ClosedEyesStayVisibleAsSlits) {
    const int side = 1280;
    PipPose closed;
    closed.eyeOpen = 0;
    PipPose below = closed;
    below.eyeOpen = -1;
    const QImage shut = render(side, closed);
    // Openness below zero draws the same slit as zero.
    EXPECT_EQ(shut, render(side, below));
    // The left eye: 64 units high at rest, a slit of 3.84 about its centre (665, 468) when shut.
    EXPECT_TRUE(isInk(shut.pixel(665, 468)));
    EXPECT_FALSE(isInk(shut.pixel(665, 468 + 10)));
    EXPECT_TRUE(isInk(render(side, PipPose()).pixel(665, 468 + 25)));
    PipPose wide;
    wide.eyeOpen = 1.2;
    // At rest the eye reaches 32 units from its centre, so 25 is inside and 36 outside; opened to
    // 1.2 it reaches 38.4 and covers 36.
    EXPECT_TRUE(isInk(render(side, wide).pixel(665, 468 + 36)));
    EXPECT_FALSE(isInk(render(side, PipPose()).pixel(665, 468 + 36)));
}

TEST(PipArtwork, TheLeftWingsInnerEdgeIsNotOutlined) {
    const int side = 1280;
    const QImage image = render(side, PipPose());
    // Midway between the wing's open ends, inside the body: filled, not inked.
    EXPECT_FALSE(isInk(image.pixel(330, 603)));
    EXPECT_EQ(qAlpha(image.pixel(330, 603)), 255);
    // Its outer edge is outlined.
    EXPECT_TRUE(isInk(image.pixel(148, 691)));
}

TEST(PipArtwork, TheOriginalStyleFitsThePictureAndIgnoresThePose) {
    QImage picture(200, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    PipPose pose;
    pose.x = 30;
    pose.angle = 20;
    pose.eyeOpen = 0;
    // The 200 × 100 picture is halved to 100 × 50 and centred, so it covers rows 25 to 75: row 30
    // is red near the left edge, while rows 10 and 90 stay transparent.
    const QImage fitted = render(100, pose, PipArtworkStyle::original, 1, false, picture);
    EXPECT_EQ(fitted, render(100, PipPose(), PipArtworkStyle::original, 1, false, picture));
    EXPECT_EQ(fitted.pixel(50, 50), QColor(Qt::red).rgb());
    EXPECT_EQ(fitted.pixel(2, 30), QColor(Qt::red).rgb());
    EXPECT_EQ(qAlpha(fitted.pixel(50, 10)), 0);
    EXPECT_EQ(qAlpha(fitted.pixel(50, 90)), 0);
    // Without the picture: the vector bird at rest.
    EXPECT_EQ(render(100, pose, PipArtworkStyle::original), render(100, PipPose()));
}

TEST(PipArtwork, TheShippedPictureIsTheNeutralBird) {
    const QImage shipped(QStringLiteral(ZENDRY_SOURCE_RESOURCES "/Zuv.png"));
    ASSERT_FALSE(shipped.isNull());
    EXPECT_EQ(shipped.size(), QSize(512, 512));
    // Converted first because images in different formats do not compare equal. The match is
    // exact, so any change to the neutral drawing needs a new picture as well.
    EXPECT_EQ(shipped.convertToFormat(QImage::Format_ARGB32_Premultiplied), render(512, PipPose()));
}

}  // namespace
}  // namespace zendry
