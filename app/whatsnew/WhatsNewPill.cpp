/*
 * Draws a button as a capsule holding a star and a title, centred as one group. refresh runs at
 * construction and at each change of the controller, taking visibility and title from there and
 * setting a minimum width. paintEvent lays out with the same measures, so the two must stay in
 * step.
 */
#include "app/whatsnew/WhatsNewPill.hpp"
#include "app/common/ChromeText.hpp"

#include <QPainter>
#include <QPainterPath>

#include "app/common/AppColors.hpp"
#include "app/common/PillCapsule.hpp"
#include "app/common/SheetStyle.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "core/text/Chrome.hpp"

namespace zendry {

namespace {

constexpr int starSide = 12;
constexpr int padding = 12;
constexpr int gap = 6;

}  // namespace

WhatsNewPill::WhatsNewPill(WhatsNewController& whatsNew, QWidget* parent) : QPushButton(parent), whatsNew_(whatsNew) {
    setObjectName(QStringLiteral("whatsNewPill"));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setMinimumHeight(26);
    connect(this, &QPushButton::clicked, this, [this] { whatsNew_.showFromPill(); });
    connect(&whatsNew_, &WhatsNewController::changed, this, &WhatsNewPill::refresh);
    refresh();
}

void WhatsNewPill::refresh() {
    setVisible(whatsNew_.showsPill());
    setText(QString::fromStdString(WhatsNew::pillTitle(whatsNew_.version(), language::current())));
    setToolTip(chromeText(Chrome::whatsNewHelp));
    setAccessibleName(text());
    // A title 100 pixels wide needs 142: 24 for the padding, 12 for the star and 6 for the gap.
    setMinimumWidth(fontMetrics().horizontalAdvance(text()) + 2 * padding + starSide + gap);
    update();
}

void WhatsNewPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPillCapsule(painter, *this);
    const QColor accent = appcolors::accent();

    const int textWidth = fontMetrics().horizontalAdvance(text());
    // At a width of 142 with a title of 100, the group takes 118 and starts at 12, which is the
    // padding.
    const int left = (width() - (starSide + gap + textWidth)) / 2;
    const QRect star(left, (height() - starSide) / 2, starSide, starSide);
    painter.save();
    // Moves the origin so that the star's box starts at 0, 0; the restore below brings back widget
    // coordinates for the text.
    painter.translate(star.topLeft());
    GlyphView::paintGlyph(painter, SheetGlyph::star, QRectF(0, 0, starSide, starSide), accent);
    painter.restore();
    painter.setPen(accent);
    // QRect::right() is the last pixel inside, hence the + 1: a star starting at 12 ends at 23,
    // and the text starts at 30.
    painter.drawText(QRect(star.right() + 1 + gap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace zendry
