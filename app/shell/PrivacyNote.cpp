/*
 * Puts an icon and a caption label in a row and decides from the widget's current width how much
 * text to show. retranslate() loads both texts and ends in the same choice that a resize makes
 * again, so the chosen form, the tooltip and the accessible name change together. The constructor
 * calls it last, since measuring needs the caption font.
 */
#include "app/shell/PrivacyNote.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "app/common/ChromeText.hpp"
#include "app/common/SymbolIcons.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"

namespace zendry {

namespace {
constexpr int iconSize = 14;
constexpr int gap = 4;
}  // namespace

PrivacyNote::PrivacyNote(QWidget* parent) : QWidget(parent), icon_(new QLabel(this)), text_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    icon_->setPixmap(symbolicons::icon("lock.shield", palette().color(QPalette::PlaceholderText)).pixmap(iconSize, iconSize));
    icon_->setFixedSize(iconSize, iconSize);
    row->addWidget(icon_);
    row->addWidget(text_);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    text_->setFont(caption);
    text_->setForegroundRole(QPalette::PlaceholderText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    retranslate();
}

void PrivacyNote::retranslate() {
    full_ = chromeText(Chrome::lockFull);
    brief_ = chromeText(Chrome::lockShort);
    setToolTip(QString());
    choose();
    // The size hint is measured from the full text, so new texts need a new layout pass.
    updateGeometry();
}

int PrivacyNote::widthWith(const QString& text) const {
    // Icon, gap and text plus 2 spare pixels: a text 100 wide needs 14 + 4 + 100 + 2 = 120.
    return iconSize + gap + text_->fontMetrics().horizontalAdvance(text) + 2;
}

QSize PrivacyNote::sizeHint() const { return {widthWith(full_), std::max(iconSize, text_->fontMetrics().height())}; }
QSize PrivacyNote::minimumSizeHint() const { return {iconSize, std::max(iconSize, text_->fontMetrics().height())}; }

void PrivacyNote::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choose();
}

void PrivacyNote::choose() {
    const int available = width();
    // Exactly enough width counts as enough: with needs of 120 and 70, a width of 120 shows the
    // full text, 119 the short one and 69 the icon alone.
    form_ = available >= widthWith(full_) ? Form::full : available >= widthWith(brief_) ? Form::brief : Form::symbol;
    text_->setVisible(form_ != Form::symbol);
    text_->setText(form_ == Form::full ? full_ : brief_);
    // The lock alone still tells the whole sentence.
    setToolTip(form_ == Form::symbol ? full_ : QString());
    setAccessibleName(form_ == Form::brief ? brief_ : full_);
}

}  // namespace zendry
