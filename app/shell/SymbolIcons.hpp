#pragma once

#include <QIcon>
#include <QString>

namespace zendry::symbolicons {

// The desktop theme's icon for one of the window's symbols ("plus", "plus.circle", "bubble.left",
// "lock.shield"), else a line drawing of our own, so a bare desktop still shows the symbol.
QIcon icon(const QString& symbol);
// The freedesktop icon name a symbol maps to; empty for an unknown symbol.
QString themeName(const QString& symbol);

}  // namespace zendry::symbolicons
