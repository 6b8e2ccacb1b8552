#pragma once

#include <QColor>

namespace zendry {

// The application's own colours. The dynamic ones resolve against the application's palette each
// time they are asked for, so a change of the system appearance shows at the next paint.
namespace appcolors {

QColor accent();
QColor emptyListFill();
QColor panelFill();
QColor panelBorder();
QColor savingGreen();

// The light colour, or the dark one while the application's palette is dark.
QColor dynamic(const QColor& light, const QColor& dark);
// The palette counts as dark when its window colour's lightness is below 128.
bool isDark();

}  // namespace appcolors

}  // namespace zendry
