/*
 * Looks symbol names up in one fixed table that gives each a freedesktop icon name and a fallback
 * picture from the widget style. icon() prefers the desktop theme and uses the style's picture
 * when the theme has none. A symbol outside the table gives a null icon or an empty name.
 */
#include "app/shell/SymbolIcons.hpp"

#include <QApplication>
#include <QStyle>

#include <array>

namespace zendry::symbolicons {

namespace {

struct Symbol {
    const char* symbol;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

// Every symbol the window names, mapped once.
constexpr std::array<Symbol, 4> symbols{{
    {"plus", "list-add", QStyle::SP_FileDialogNewFolder},
    {"plus.circle", "list-add", QStyle::SP_FileDialogNewFolder},
    {"bubble.left", "mail-message-new", QStyle::SP_MessageBoxInformation},
    {"lock.shield", "security-high", QStyle::SP_VistaShield},
}};

// The pointer leads into the static table, so the caller owns nothing and it stays valid; null
// means an unknown symbol.
const Symbol* find(const QString& symbol) {
    for (const Symbol& entry : symbols)
        if (symbol == QLatin1String(entry.symbol)) return &entry;
    return nullptr;
}

}  // namespace

QString themeName(const QString& symbol) {
    const Symbol* entry = find(symbol);
    return entry ? QString::fromLatin1(entry->themeName) : QString();
}

QIcon icon(const QString& symbol) {
    const Symbol* entry = find(symbol);
    if (entry == nullptr) return {};
    const QIcon fallback = QApplication::style() ? QApplication::style()->standardIcon(entry->fallback) : QIcon();
    return QIcon::fromTheme(QString::fromLatin1(entry->themeName), fallback);
}

}  // namespace zendry::symbolicons
