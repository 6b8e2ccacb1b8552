#include "app/shell/AppColors.hpp"

#include <QGuiApplication>
#include <QPalette>

namespace zendry::appcolors {

namespace {

QColor of255(int r, int g, int b) { return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

}  // namespace

bool isDark() {
    if (!qGuiApp) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor dynamic(const QColor& light, const QColor& dark) { return isDark() ? dark : light; }

QColor accent() { return QColor::fromRgbF(0.14f, 0.34f, 0.80f, 1.0f); }

QColor emptyListFill() {
    return dynamic(QColor::fromRgbF(0.99f, 0.98f, 0.95f, 1.0f), QColor::fromRgbF(0.17f, 0.17f, 0.15f, 1.0f));
}

QColor panelFill() { return dynamic(of255(252, 250, 242), of255(43, 43, 38)); }

QColor panelBorder() { return dynamic(of255(223, 223, 210), of255(58, 58, 52)); }

QColor savingGreen() { return dynamic(of255(31, 122, 52), of255(95, 208, 122)); }

}  // namespace zendry::appcolors
