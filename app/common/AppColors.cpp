/*
 * Answers the application's colours and builds its palette. One atomic integer holds the portal's
 * scheme; isDark() asks it first and the installed palette's window lightness second, and the
 * colours that differ between light and dark go through isDark() on each call. palette() reads
 * none of that state: it works from the two arguments, swaps the whole palette where desktop and
 * scheme disagree, then derives the link and placeholder inks from the result. The helpers that
 * take a bool let it ask for the fills of a palette that is not installed yet.
 */
#include "app/common/AppColors.hpp"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>

namespace zendry::appcolors {

namespace {

QColor of255(int r, int g, int b) { return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

// Read and written on the main thread; atomic so that a paint on another thread reads a whole value.
std::atomic<int> portalScheme{-1};

}  // namespace

// None is kept as -1, so a negative number given here reads back as none too.
void setPortalColorScheme(std::optional<int> scheme) { portalScheme = scheme ? *scheme : -1; }

std::optional<int> portalColorScheme() {
    const int scheme = portalScheme;
    return scheme < 0 ? std::nullopt : std::optional<int>(scheme);
}

bool isDark() {
    // Only 1 decides by itself. With 0, 2 or none the installed palette answers, and palette()
    // gives a light one for 2.
    if (portalColorScheme() == 1) return true;
    // Without an application object there is no palette to ask, so the light colours are used.
    if (!qGuiApp) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor dynamic(const QColor& light, const QColor& dark) { return isDark() ? dark : light; }

QColor wordmarkPeriod() { return QColor::fromRgbF(0.718f, 0.353f, 0.141f, 1.0f); }

QColor accent() { return QColor::fromRgbF(0.14f, 0.34f, 0.80f, 1.0f); }

namespace {
// Darkness is an argument because isDark() would answer for the palette in force, not for the one
// palette() is still building.
QColor emptyListFillIn(bool dark) {
    return dark ? QColor::fromRgbF(0.17f, 0.17f, 0.15f, 1.0f) : QColor::fromRgbF(0.99f, 0.98f, 0.95f, 1.0f);
}
QColor panelFillIn(bool dark) { return dark ? of255(43, 43, 38) : of255(252, 250, 242); }
}  // namespace

QColor emptyListFill() { return emptyListFillIn(isDark()); }

QColor panelFill() { return panelFillIn(isDark()); }

QColor panelBorder() { return dynamic(of255(223, 223, 210), of255(58, 58, 52)); }

QColor savingGreen() { return dynamic(of255(31, 122, 52), of255(95, 208, 122)); }

namespace {
QColor accentInkIn(bool dark) { return dark ? of255(130, 170, 255) : accent(); }
}  // namespace

QColor accentInk() { return accentInkIn(isDark()); }

QColor warningInk() { return dynamic(of255(150, 70, 0), of255(255, 159, 10)); }

namespace {

// Undoes the sRGB curve on each channel, then weighs the three by how bright they look. The
// weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor& c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// Moves each channel from `from` (t = 0) to `to` (t = 1). The alpha of both is dropped and the
// result is opaque, as contrast() expects.
QColor mixed(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// The colour between the text and its ground closest to the ground that still reads at 4.5:1 on every
// ground given, with a little to spare for rounding.
QColor readable(const QColor& text, const QColor& ground, std::initializer_list<QColor> grounds) {
    // Begins four fifths of the way to the ground and walks back one hundredth at a time, so the
    // first candidate that passes is the faintest one allowed. Step 0 is the text itself.
    for (int step = 80; step >= 0; --step) {
        const QColor candidate = mixed(text, ground, step / 100.0);
        bool reads = true;
        for (const QColor& g : grounds) reads = reads && contrast(candidate, g) >= 4.7;
        if (reads) return candidate;
    }
    // Reached when even the unmixed text misses the ratio on one of the grounds; no step of the
    // mix did better.
    return text;
}

QPalette darkPalette() {
    QPalette p;
    const QColor text(236, 236, 232), window(36, 36, 34), base(28, 28, 26), button(58, 58, 55);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(44, 44, 41));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(84, 84, 80));
    p.setColor(QPalette::Midlight, QColor(68, 68, 64));
    p.setColor(QPalette::Mid, QColor(50, 50, 47));
    p.setColor(QPalette::Dark, QColor(22, 22, 21));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(130, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(180, 150, 255));
    p.setColor(QPalette::ToolTipBase, QColor(50, 50, 48));
    p.setColor(QPalette::ToolTipText, text);
    // setColor without a group writes the active, inactive and disabled groups alike, so the
    // disabled colours have to come after the general ones or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(128, 128, 124));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(46, 46, 44));
    return p;
}

bool darkGround(const QPalette& p) { return p.color(QPalette::Window).lightness() < 128; }

}  // namespace

// The lighter colour goes on top, so the order of the arguments does not matter and the result is
// at least 1. White on black gives (1 + 0.05) / (0 + 0.05) = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette palette(const QPalette& system, std::optional<int> scheme) {
    QPalette p = system;
    // An empty scheme equals neither 1 nor 2, so none and 0 keep the desktop's palette, as does a
    // desktop that already has the lightness asked for. Only the link and placeholder colours are
    // then changed below.
    if (scheme == 1 && !darkGround(system)) {
        p = darkPalette();
    } else if (scheme == 2 && darkGround(system)) {
        p = QPalette(QColor(239, 239, 239));  // Qt's own light ground
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Text, Qt::black);
        p.setColor(QPalette::WindowText, Qt::black);
    }
    // Looks at p, not at `system`: after the light replacement above, a dark desktop with scheme 2
    // counts as light here.
    const bool dark = scheme == 1 || darkGround(p);
    p.setColor(QPalette::Link, accentInkIn(dark));
    const QColor window = p.color(QPalette::Window), base = p.color(QPalette::Base);
    // Fades each group's own window text towards the window colour, but tests it on all four
    // grounds that it may stand on. The disabled group keeps the placeholder colour it came with.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::PlaceholderText,
                   readable(p.color(group, QPalette::WindowText), window,
                            {window, base, emptyListFillIn(dark), panelFillIn(dark)}));
    return p;
}

}  // namespace zendry::appcolors
