#pragma once
// Small drawing pieces shared by the comparison's layouts.

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace zendry {

// The caption font's size in points.
inline constexpr int captionPixelSize = 11;

// A title on a dark capsule; `anchor` is its top-left corner (AlignLeft) or top-right (AlignRight).
void drawPill(QPainter& painter, const QString& title, QPointF anchor, Qt::Alignment side);
// The white divider line with its round handle, centred on x, over the picture's height.
void drawDivider(QPainter& painter, const QRectF& picture, double x);
// The faint 1-point border inside a rounded frame of radius 6.
void drawFrameBorder(QPainter& painter, const QRectF& frame, QColor primary);

}  // namespace zendry
