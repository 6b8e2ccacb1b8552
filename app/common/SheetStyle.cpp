/*
 * Supplies the look of the sheets: painted glyphs, fonts scaled from a base, faded inks, plain
 * labels and the prominent button. Colours follow the appearance in two ways: a glyph asks its
 * colour function at each paint, and a label's watcher computes the ink again when the palette
 * changes. The prominent button needs neither, because its accent is the same in light and dark.
 */
#include "app/common/SheetStyle.hpp"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>

#include "app/common/AppColors.hpp"

namespace zendry {

namespace {

QPainterPath starPath(const QRectF& box) {
    // Four points joined by curves bent towards the centre: a sparkle.
    const QPointF c = box.center();
    // The radius comes from the width alone, so the box is expected to be square.
    const double r = box.width() / 2;
    const QPointF top(c.x(), c.y() - r), right(c.x() + r, c.y()), bottom(c.x(), c.y() + r), left(c.x() - r, c.y());
    // How far the curves' control points stay from the centre: in a box 20 wide r is 10 and this
    // is 1.8. A smaller share makes thinner arms.
    const double pinch = r * 0.18;
    QPainterPath path(top);
    path.quadTo(QPointF(c.x() + pinch, c.y() - pinch), right);
    path.quadTo(QPointF(c.x() + pinch, c.y() + pinch), bottom);
    path.quadTo(QPointF(c.x() - pinch, c.y() + pinch), left);
    path.quadTo(QPointF(c.x() - pinch, c.y() - pinch), top);
    path.closeSubpath();
    return path;
}

// Every point is a share of the box's width, so the tick keeps its place in the circle at any size
// of a square box.
void drawCheckmark(QPainter& painter, const QRectF& box, const QColor& colour) {
    QPainterPath circle;
    circle.addEllipse(box);
    painter.fillPath(circle, colour);
    const double s = box.width();
    QPainterPath tick(QPointF(box.left() + s * 0.28, box.top() + s * 0.52));
    tick.lineTo(QPointF(box.left() + s * 0.44, box.top() + s * 0.68));
    tick.lineTo(QPointF(box.left() + s * 0.73, box.top() + s * 0.35));
    // The lower bound keeps the tick visible when small: 12% of a width of 10 is 1.2, so 1.5 is
    // used, while a width of 20 gives 2.4.
    painter.setPen(QPen(Qt::white, std::max(1.5, s * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
}

// Outlines the triangle and the stroke, then fills the dot. drawPath also fills with the painter's
// current brush, so the triangle stays hollow only if none is set on entry. Pen and brush are left
// changed.
void drawWarning(QPainter& painter, const QRectF& box, const QColor& colour) {
    const double s = box.width();
    const double line = std::max(1.2, s * 0.09);
    QPainterPath triangle(QPointF(box.center().x(), box.top() + s * 0.08));
    triangle.lineTo(QPointF(box.right() - s * 0.04, box.bottom() - s * 0.1));
    triangle.lineTo(QPointF(box.left() + s * 0.04, box.bottom() - s * 0.1));
    triangle.closeSubpath();
    painter.setPen(QPen(colour, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(triangle);
    QPainterPath mark(QPointF(box.center().x(), box.top() + s * 0.38));
    mark.lineTo(QPointF(box.center().x(), box.top() + s * 0.62));
    painter.drawPath(mark);
    // With the pen off the dot's size comes from its radius alone: a width of 20 gives a line of
    // 1.8 and a radius of 1.08.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(box.center().x(), box.top() + s * 0.75), line * 0.6, line * 0.6);
}

}  // namespace

// The side is the line height of the given font, so the glyph stands as tall as a line of the text
// beside it.
GlyphView::GlyphView(SheetGlyph glyph, std::function<QColor()> colour, const QFont& font, QWidget* parent)
    : QWidget(parent), glyph_(glyph), colour_(std::move(colour)), side_(QFontMetrics(font).height()) {
    setFixedSize(sizeHint());
    // Decoration only: the text beside it says everything.
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize GlyphView::sizeHint() const { return {side_, side_}; }

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The margin leaves room for strokes, which reach half their width beyond their path. A side
    // of 20 leaves a box of 15.2.
    const double inset = side_ * 0.12;
    paintGlyph(painter, glyph_, QRectF(rect()).adjusted(inset, inset, -inset, -inset), colour_());
}

void GlyphView::paintGlyph(QPainter& painter, SheetGlyph glyph, const QRectF& box, const QColor& colour) {
    painter.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
        case SheetGlyph::star: painter.fillPath(starPath(box), colour); break;
        case SheetGlyph::checkmark: drawCheckmark(painter, box, colour); break;
        case SheetGlyph::warning: drawWarning(painter, box, colour); break;
    }
}

namespace sheetstyle {

QFont semibold(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

// The base must be sized in points, here and in the two functions below, since pointSizeF()
// answers -1 for a font sized in pixels. A base of 10 gives 13 here, then 9.3 and 8.2.
QFont title(const QFont& base) {
    QFont font = semibold(base);
    font.setPointSizeF(base.pointSizeF() * 1.3);
    return font;
}

QFont callout(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.93);
    return font;
}

QFont caption(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.82);
    return font;
}

// Fades by alpha instead of mixing with a fixed ground, so the same ink suits whatever it is drawn
// on.
QColor secondary(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.62f);
    return colour;
}

QColor tertiary(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.38f);
    return colour;
}

QLabel* plainLabel(const QString& text, QWidget* parent, bool wraps, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    // Set before the text: by default a label guesses the format, and text that looks like markup
    // would be rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wraps);
    label->setAlignment(alignment);
    return label;
}

namespace {

// Sets the label's ink from its parent's palette on every palette change the label sees; Qt sends one to
// each widget as a new application palette reaches it, parents before or after their children.
class TextTint : public QObject {
public:
    TextTint(QLabel* label, std::function<QColor(const QPalette&)> colour)
        : QObject(label), label_(label), colour_(std::move(colour)) {
        label->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) apply();
        return false;
    }

private:
    void apply() {
        const QWidget* from = label_->parentWidget();
        // Asks the parent because the label's own WindowText is the ink set here earlier and no
        // longer follows the application.
        const QColor ink = colour_(from ? from->palette() : QApplication::palette(label_));
        if (label_->palette().color(QPalette::WindowText) == ink) return;  // also ends the change this sets off
        // Starts from the label's own palette so that its other roles stay as they were.
        QPalette palette = label_->palette();
        palette.setColor(QPalette::WindowText, ink);
        label_->setPalette(palette);
    }

    QLabel* label_;
    std::function<QColor(const QPalette&)> colour_;
};

}  // namespace

// The watcher belongs to the label and goes with it. Meant for one call per label: each call adds
// a watcher, and two with different colours would keep overwriting each other's ink.
void setTextColour(QLabel* label, std::function<QColor(const QPalette&)> colour) {
    new TextTint(label, std::move(colour));
}

void makeProminent(QPushButton* button, bool large) {
    const QColor accent = appcolors::accent();
    const QString fill = accent.name();
    QColor faded = accent;
    faded.setAlphaF(0.4f);
    // The border is the fill's colour until the button has the keyboard focus, when it lightens: the focus
    // shows without the button changing size.
    const QString padding = large ? QStringLiteral("5px 18px") : QStringLiteral("2px 12px");
    // The rules are equally specific, so the later one wins where several apply: a focused button
    // that is pressed takes the pressed border. The faded fill is written with its alpha, which
    // the plain name() would drop.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 2px solid %1;"
                                         " border-radius: 6px; padding: %2; }"
                                         "QPushButton:focus { border-color: %5; }"
                                         "QPushButton:pressed { background: %3; border-color: %3; }"
                                         "QPushButton:disabled { background: %4; border-color: transparent;"
                                         " color: rgba(255, 255, 255, 190); }")
                              .arg(fill, padding, accent.darker(120).name(), faded.name(QColor::HexArgb),
                                   accent.lighter(175).name()));
}

}  // namespace sheetstyle
}  // namespace zendry
