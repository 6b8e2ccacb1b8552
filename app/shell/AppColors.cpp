/*
 * Gives the application's colours, all but two of them picked from a light and a dark shade at the
 * moment of the call. The pick hangs on one process-wide number, written by Appearance from the
 * desktop's portal, with the application's palette as the fallback. Nothing is cached here, so a
 * caller that keeps a returned QColor keeps the old shade after a switch.
 */
#include "app/shell/AppColors.hpp"

#include <QGuiApplication>
#include <QPalette>

#include <atomic>

namespace zendry::appcolors {

namespace {

QColor of255(int r, int g, int b) { return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

// Read and written on the main thread; atomic so that a paint on another thread reads a whole value.
std::atomic<int> portalScheme{-1};

}  // namespace

void setPortalColorScheme(std::optional<int> scheme) { portalScheme = scheme ? *scheme : -1; }

std::optional<int> portalColorScheme() {
    const int scheme = portalScheme;
    // Negative values read as none, so 0 stays a real answer.
    return scheme < 0 ? std::nullopt : std::optional<int>(scheme);
}

bool isDark() {
    // Only 1 settles it: with 0, 2 or none the palette below decides.
    if (portalColorScheme() == 1) return true;
    if (!qGuiApp) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor dynamic(const QColor& light, const QColor& dark) { return isDark() ? dark : light; }

QColor wordmarkPeriod() { return QColor::fromRgbF(0.718f, 0.353f, 0.141f, 1.0f); }

QColor accent() { return QColor::fromRgbF(0.14f, 0.34f, 0.80f, 1.0f); }

QColor emptyListFill() {
    return dynamic(QColor::fromRgbF(0.99f, 0.98f, 0.95f, 1.0f), QColor::fromRgbF(0.17f, 0.17f, 0.15f, 1.0f));
}

QColor panelFill() { return dynamic(of255(252, 250, 242), of255(43, 43, 38)); }

QColor panelBorder() { return dynamic(of255(223, 223, 210), of255(58, 58, 52)); }

QColor savingGreen() { return dynamic(of255(31, 122, 52), of255(95, 208, 122)); }

}  // namespace zendry::appcolors
