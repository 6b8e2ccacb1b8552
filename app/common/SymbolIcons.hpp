#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace zendry::symbolicons {

// The desktop theme's icon for one of the window's symbols ("plus", "plus.circle", "bubble.left",
// "lock.shield"), else a line drawing of our own, so a bare desktop still shows the symbol. The drawing takes
// the colour of the text beside it: `ink`, or the window's text colour when none is given.
QIcon icon(const QString& symbol, const QColor& ink = QColor());
// The freedesktop icon name a symbol maps to; empty for an unknown symbol.
QString themeName(const QString& symbol);

}  // namespace zendry::symbolicons
