/*
 * Builds a fixed-width column of label and value rows on a rounded, self-painted background. New
 * metrics replace all row widgets instead of updating them. Rows write their colours into the
 * labels' style sheets and must do so again when the palette changes, while the panel only needs a
 * repaint.
 */
#include "app/compare/InspectorPanel.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/common/AppColors.hpp"
#include "app/common/ChromeText.hpp"
#include "app/compare/CompareAccessibility.hpp"
#include "core/text/Chrome.hpp"

namespace zendry {

namespace {

// Derived from the text colour, so it follows light and dark palettes.
QColor secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.55f);
    return c;
}

// Alpha is written on the 0 to 255 scale: an opacity of 0.55 becomes 140.
QString colourStyle(const QColor& c) {
    return QString("color: rgba(%1, %2, %3, %4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

// label_ and value_ keep the text as given; capitals are applied only to what labelView_ shows.
InspectorRow::InspectorRow(const InspectorMetrics::Row& row, QWidget* parent)
    : QWidget(parent),
      label_(QString::fromStdString(row.label)),
      value_(QString::fromStdString(row.value)),
      tone_(row.tone),
      labelView_(new QLabel(label_.toUpper(), this)),
      valueView_(new QLabel(value_, this)) {
    installCompareAccessibility();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QFont labelFont = font();
    labelFont.setPixelSize(11);
    labelFont.setWeight(QFont::Bold);
    labelView_->setFont(labelFont);
    QFont valueFont = font();
    valueFont.setPixelSize(16);
    valueFont.setWeight(QFont::DemiBold);
    valueFont.setStyleHint(QFont::SansSerif);
    valueView_->setFont(valueFont);
    valueView_->setWordWrap(true);
    labelView_->setWordWrap(true);
    layout->addWidget(labelView_);
    layout->addWidget(valueView_);
    applyColours();
}

QColor InspectorRow::valueColour() const {
    switch (tone_) {
        case InspectorMetrics::Row::Tone::saving: return appcolors::savingGreen();
        case InspectorMetrics::Row::Tone::muted: return secondary(palette());
        case InspectorMetrics::Row::Tone::plain: break;
    }
    return palette().color(QPalette::WindowText);
}

// A style sheet holds fixed numbers and does not follow the palette by itself, which is why
// changeEvent() calls this again.
void InspectorRow::applyColours() {
    labelView_->setStyleSheet(colourStyle(secondary(palette())));
    valueView_->setStyleSheet(colourStyle(valueColour()));
}

void InspectorRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColours();
}

InspectorPanel::InspectorPanel(const InspectorMetrics& metrics, QWidget* parent) : QWidget(parent) {
    installCompareAccessibility();
    setFixedWidth(panelWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(margin);
    // Rows take the full inner width, so that long values wrap to their height; the stretch after
    // them keeps them at the top.
    layout->addStretch(1);
    setMetrics(metrics);
}

void InspectorPanel::setMetrics(const InspectorMetrics& metrics) {
    metrics_ = metrics;
    // Deleting at once, not later, takes the old rows out of the layout and out of rows() before
    // new ones go in. rows() returns a list of its own, so the loop is not disturbed by the
    // deletions.
    for (InspectorRow* row : rows()) delete row;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    int at = 0;
    // Inserting from index 0 keeps the rows in order and pushes the stretch down: three rows take
    // 0, 1 and 2, and the stretch ends at 3.
    for (const InspectorMetrics::Row& r : metrics_.rows) layout->insertWidget(at++, new InspectorRow(r, this));
    setAccessibleName(chromeText(Chrome::inspectorPanel));
    update();
}

// Read from the child widgets, so there is no second list to keep in step.
QList<InspectorRow*> InspectorPanel::rows() const { return findChildren<InspectorRow*>(Qt::FindDirectChildrenOnly); }

void InspectorPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, appcolors::panelFill());
    // The border lies inside the shape.
    QPainterPath border;
    // A pen 1 wide reaches half a point to either side of its path. Moving the path in by 0.5, and
    // the radius from 12 to 11.5, keeps the line within the fill.
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    painter.setPen(QPen(appcolors::panelBorder(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
}

void InspectorPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) update();
}

}  // namespace zendry
