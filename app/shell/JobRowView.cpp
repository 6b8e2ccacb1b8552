#include "app/shell/JobRowView.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/shell/AppColors.hpp"
#include "core/jobs/ErrorFallback.hpp"
#include "core/presentation/RowPresentation.hpp"
#include "core/text/Language.hpp"

namespace zendry {

JobRowView::JobRowView(const Job& job, QWidget* parent)
    : QWidget(parent), name_(new QLabel(this)), detail_(new QLabel(this)), size_(new QLabel(this)) {
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont bold = name_->font();
    bold.setWeight(QFont::DemiBold);
    name_->setFont(bold);
    name_->setTextFormat(Qt::PlainText);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setForegroundRole(QPalette::PlaceholderText);
    detail_->setWordWrap(true);
    texts->addWidget(name_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(size_);
    show(job);
}

void JobRowView::show(const Job& job) {
    id_ = job.id;
    const Language language = language::current();
    const RowPresentation row = RowPresentation::of(errorfallback::presented(job), language);
    name_->setText(QString::fromStdString(job.source.filename().string()));
    detail_->setText(QString::fromStdString(row.detail.value_or("")));
    QString size = QString::fromStdString(row.resultSize.value_or(""));
    if (row.saving) size += QStringLiteral("  ") + QString::fromStdString(*row.saving);
    size_->setText(size);
    setAccessibleName(name_->text());
    setAccessibleDescription(detail_->text());
}

QString JobRowView::detailText() const { return detail_->text(); }
QString JobRowView::sizeText() const { return size_->text(); }

void JobRowView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    emit focused(id_);
    update();
}

void JobRowView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void JobRowView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        emit moveFocus(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void JobRowView::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    // The focused row: the accent at 10 % behind it and at 60 % around it.
    QPainter painter(this);
    QColor fill = appcolors::accent();
    fill.setAlphaF(0.10f);
    painter.fillRect(rect(), fill);
    QColor ring = appcolors::accent();
    ring.setAlphaF(0.60f);
    painter.setPen(QPen(ring, 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

}  // namespace zendry
