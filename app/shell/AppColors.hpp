#pragma once

#include <QColor>

#include <optional>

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
// Dark when the desktop's settings portal says its colour scheme prefers dark (1); otherwise the
// palette counts as dark when its window colour's lightness is below 128.
bool isDark();
// The portal's org.freedesktop.appearance color-scheme as last read (none: no portal, or not read yet).
void setPortalColorScheme(std::optional<int> scheme);
std::optional<int> portalColorScheme();

// The fixed orange of the wordmark's period.
QColor wordmarkPeriod();

}  // namespace appcolors

}  // namespace zendry
