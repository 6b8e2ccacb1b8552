#pragma once
// Small drawing pieces shared by the comparison's layouts.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <utility>

namespace zendry {

// The caption font's size in points.
inline constexpr int captionPixelSize = 11;

// A title chip as it is drawn: its capsule and its title, elided to the room it was given; no text when
// not even the elided title fits, and then nothing is drawn.
struct Pill {
    QRectF capsule;
    QString text;
};

// A title on a dark capsule; `anchor` is its top-left corner (AlignLeft) or top-right (AlignRight), and the
// capsule is at most `room` wide.
Pill placePill(const QFont& base, const QString& title, QPointF anchor, Qt::Alignment side, double room);
// The two chips across the top of `row`, the original's at its left and the copy's at its right, each held
// to its half less a gap, so that on a narrow picture they are elided rather than drawn over each other.
std::pair<Pill, Pill> placePillRow(const QFont& base, const QRectF& row, const QString& left, const QString& right);
void drawPill(QPainter& painter, const Pill& pill);
// The white divider line with its round handle, centred on x, over the picture's height.
void drawDivider(QPainter& painter, const QRectF& picture, double x);
// The faint 1-point border inside a rounded frame of radius 6.
void drawFrameBorder(QPainter& painter, const QRectF& frame, QColor primary);

}  // namespace zendry
