#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QSize>

namespace zendry::videoglyphs {

// The video comparison's symbols, drawn by us since icon themes differ between desktops. Each path fills
// a box of 1 × 1 (origin top left, y down) and is meant to be filled, not stroked.
QPainterPath film();
QPainterPath previousFrame();
QPainterPath nextFrame();
QPainterPath play();
QPainterPath pause();
QPainterPath sun();
// The divider handle's two layers: the round plate and the left-right arrow on it.
QPainterPath handlePlate();
QPainterPath handleArrows();

// A path filled in one colour at `size` (in points), sharp at the screen's pixel ratio.
QIcon icon(const QPainterPath& glyph, QColor colour, QSize size);

}  // namespace zendry::videoglyphs
