#pragma once

#include <QColor>
#include <QPalette>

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
// The accent as the colour of words (links, text buttons): the accent itself on a light ground, a lighter
// blue on a dark one, where the accent would read at under 3:1.
QColor accentInk();
// Words that warn, such as a failed row's tag: readable on the window and the list in both appearances.
QColor warningInk();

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

// WCAG's contrast ratio of two opaque colours (1 to 21); text wants at least 4.5.
double contrast(const QColor& a, const QColor& b);
// The application's palette: the desktop's own (`system`) in its own lightness, or this application's
// dark or light one where the desktop's preference says otherwise. Secondary text is made readable
// (4.5:1) on the window and on the list in either.
QPalette palette(const QPalette& system, std::optional<int> scheme);

}  // namespace appcolors

}  // namespace zendry
