/*
 * Turns a symbol name into a QIcon by looking it up in a constant table, whose entries pair a
 * theme icon name with a drawing of our own. icon() asks the desktop theme first and gives it the
 * drawing as a fallback; an entry with an empty theme name goes straight to the drawing. Drawings
 * are painted on a 16-unit grid into two pixmap sizes. A name absent from the table gives a null
 * icon and an empty theme name.
 */
#include "app/common/SymbolIcons.hpp"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <array>

namespace zendry::symbolicons {

namespace {

// Each value needs its case in drawn(); a value without one would yield a fully transparent icon.
enum class Drawing { plus, plusCircle, bubble, lock, document, film, photo, xmark, magnifier, download, checkFilled };

struct Symbol {
    const char* symbol;
    // Empty, never null, for a symbol that is always drawn: icon() reads the first character
    // without a null test.
    const char* themeName;
    Drawing fallback;
};

// Every symbol the window names, mapped once. The status symbols carry a meaning in their colour, so
// they are always our own drawing (a theme's icon would bring its own colours).
constexpr std::array<Symbol, 11> symbols{{
    {"plus", "list-add", Drawing::plus},
    {"plus.circle", "list-add", Drawing::plusCircle},
    {"bubble.left", "mail-message-new", Drawing::bubble},
    {"lock.shield", "security-high", Drawing::lock},
    {"doc.richtext", "x-office-document", Drawing::document},
    {"film", "video-x-generic", Drawing::film},
    {"photo", "image-x-generic", Drawing::photo},
    {"xmark.circle.fill", "edit-clear", Drawing::xmark},
    {"magnifyingglass", "system-search", Drawing::magnifier},
    {"square.and.arrow.down", "", Drawing::download},
    {"checkmark.circle.fill", "", Drawing::checkFilled},
}};

// The shipped stand-in for a desktop without the icon: a plain line drawing in the text colour.
QIcon drawn(Drawing drawing, const QColor& ink) {
    QIcon icon;
    // Shapes are given once in 16 by 16 units. The scale is 1 for the small pixmap and 2 for the
    // large one, so the 1.4 pen comes out 2.8 pixels wide at size 32.
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined until filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        switch (drawing) {
        case Drawing::plusCircle:
            painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            [[fallthrough]];
        case Drawing::plus:
            painter.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
            painter.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
            break;
        case Drawing::bubble: {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(1.5, 2, 13, 9.5), 3, 3);
            // The tail is a second, open subpath starting on the body's lower edge (2 + 9.5 =
            // 11.5).
            bubble.moveTo(4, 11.5);
            bubble.lineTo(3, 14.5);
            bubble.lineTo(7, 11.5);
            painter.drawPath(bubble);
            break;
        }
        case Drawing::lock:
            painter.drawRoundedRect(QRectF(3, 7, 10, 7.5), 1.5, 1.5);
            // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
            // ellipse. Its ends lie at y = 6.5, near enough to the body's top at 7 for the strokes
            // to join.
            painter.drawArc(QRectF(5, 2, 6, 9), 0, 180 * 16);
            break;
        case Drawing::document:
            painter.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
            for (double y : {5.0, 8.0, 11.0}) painter.drawLine(QPointF(5.5, y), QPointF(10.5, y));
            break;
        case Drawing::film:
            painter.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.5, 1.5);
            painter.drawLine(QPointF(4.5, 3), QPointF(4.5, 13));
            painter.drawLine(QPointF(11.5, 3), QPointF(11.5, 13));
            break;
        case Drawing::photo:
            painter.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.5, 1.5);
            painter.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(7, 7.5), QPointF(10, 10.5), QPointF(13, 8)}));
            break;
        case Drawing::xmark:
            painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
            break;
        case Drawing::magnifier:
            painter.drawEllipse(QRectF(2, 2, 8.5, 8.5));
            painter.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
            break;
        case Drawing::download:
            painter.drawPolyline(QPolygonF({QPointF(5, 6.5), QPointF(2.5, 6.5), QPointF(2.5, 14.5), QPointF(13.5, 14.5),
                                            QPointF(13.5, 6.5), QPointF(11, 6.5)}));
            painter.drawLine(QPointF(8, 1.5), QPointF(8, 10.5));
            painter.drawPolyline(QPolygonF({QPointF(5, 7.5), QPointF(8, 10.5), QPointF(11, 7.5)}));
            break;
        case Drawing::checkFilled:
            painter.setBrush(ink);
            // The disc is filled without an outline, so the pen has to be set again for the tick,
            // which stays white whatever the ink.
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(1, 1, 14, 14));
            painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF({QPointF(4.8, 8.2), QPointF(7, 10.4), QPointF(11.2, 5.8)}));
            break;
        }
        // Painting ends before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Exact, case-sensitive match. The pointer leads into the constant table, so it stays valid and is
// not the caller's to delete.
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

QIcon icon(const QString& symbol, const QColor& ink) {
    const Symbol* entry = find(symbol);
    if (entry == nullptr) return {};
    // The default QColor() is invalid, which selects the palette's text colour as it is now. A
    // drawn icon keeps that colour, so after a palette change it has to be asked for again.
    const QColor colour = ink.isValid() ? ink : QApplication::palette().color(QPalette::WindowText);
    if (*entry->themeName == '\0') return drawn(entry->fallback, colour);
    return QIcon::fromTheme(QString::fromLatin1(entry->themeName), drawn(entry->fallback, colour));
}

}  // namespace zendry::symbolicons
