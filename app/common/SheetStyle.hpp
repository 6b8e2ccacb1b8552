#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPainter;
class QPushButton;

namespace zendry {

// The small symbols of the two sheets, drawn by us so that every desktop shows the same ones.
enum class SheetGlyph { star, checkmark, warning };

// One glyph in its colour, a square sized to a font's height, centred on the font's first line. The colour
// is asked at each paint, so one that depends on the appearance follows a live switch to dark.
class GlyphView : public QWidget {
public:
    GlyphView(SheetGlyph glyph, std::function<QColor()> colour, const QFont& font, QWidget* parent = nullptr);
    SheetGlyph glyph() const { return glyph_; }
    QSize sizeHint() const override;
    // Draws a glyph into a box of any painter.
    static void paintGlyph(QPainter& painter, SheetGlyph glyph, const QRectF& box, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SheetGlyph glyph_;
    std::function<QColor()> colour_;
    int side_;
};

namespace sheetstyle {

// The text styles of the sheets, from the application's font.
QFont title(const QFont& base);    // the sheet's title: larger, semibold
QFont callout(const QFont& base);  // slightly smaller than body text
QFont caption(const QFont& base);  // small print
QFont semibold(QFont font);

// The secondary and tertiary text colours of a palette.
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);

// A label of text shown as it stands: markup in release notes, errors or sentences never renders. By
// default any height beyond the text's goes below it, never between a title and its detail.
QLabel* plainLabel(const QString& text, QWidget* parent, bool wraps = true,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);
// Tints a label's text with a colour worked out from the palette the label inherits, and again whenever
// that palette changes (the desktop turning dark while the sheet is open).
void setTextColour(QLabel* label, std::function<QColor(const QPalette&)> colour);
// The sheet's main button in the accent colour, filled; `large` for the bigger control size.
void makeProminent(QPushButton* button, bool large = false);

}  // namespace sheetstyle
}  // namespace zendry
