/*
 * Paints a name and a differently coloured period side by side in one bold font scaled from the
 * given size. sizeHint() and paintEvent() both measure with wordFont(), so the drawing matches the
 * size asked of the layout. The fixed size policy keeps the widget at that size.
 */
#include "app/shell/Wordmark.hpp"

#include <QPainter>

#include "app/common/AppColors.hpp"

namespace zendry {

namespace {
const QString name = QStringLiteral("zendry");
const QString period = QStringLiteral(".");
}  // namespace

Wordmark::Wordmark(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setAccessibleName(QStringLiteral("Zendry"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont Wordmark::wordFont() const {
    QFont font = this->font();
    font.setPixelSize(size_);
    font.setBold(true);
    // The negative spacing pulls the letters together in proportion to the size: 160 gives -9
    // pixels, 40 gives -2.25.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -9.0 * size_ / 160.0);
    return font;
}

QSize Wordmark::sizeHint() const {
    const QFontMetrics metrics(wordFont());
    return {metrics.horizontalAdvance(name + period) + 2, metrics.height()};
}

void Wordmark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = wordFont();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int baseline = metrics.ascent();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(0, baseline, name);
    // The period keeps its colour in dark appearance too.
    painter.setPen(appcolors::wordmarkPeriod());
    // The period starts where the name's advance ends, on the same baseline.
    painter.drawText(metrics.horizontalAdvance(name), baseline, period);
}

}  // namespace zendry
