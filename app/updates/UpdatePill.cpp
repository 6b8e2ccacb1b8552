/*
 * Turns the update controller's state into a capsule-shaped button. The controller's three signals
 * lead to refresh(), which stores its result in pill_; paintEvent() reads only its progress from
 * there, taking title and enabled state from the button. The busy callback is asked during
 * refresh(), so a queue change shows at the next refresh.
 */
#include "app/updates/UpdatePill.hpp"

#include <QPainter>
#include <QPainterPath>

#include "app/common/AppColors.hpp"
#include "app/common/ChromeText.hpp"
#include "app/common/PillCapsule.hpp"
#include "app/updates/UpdateController.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"

namespace zendry {

UpdatePill::UpdatePill(UpdateController& updates, std::function<bool()> busy, QWidget* parent)
    : QPushButton(parent), updates_(updates), busy_(std::move(busy)) {
    setObjectName(QStringLiteral("updatePill"));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setMinimumHeight(26);
    connect(this, &QPushButton::clicked, this, [this] { updates_.installFromPill(); });
    connect(&updates_, &UpdateController::activityChanged, this, &UpdatePill::refresh);
    connect(&updates_, &UpdateController::progressChanged, this, &UpdatePill::refresh);
    connect(&updates_, &UpdateController::canCheckForUpdatesChanged, this, &UpdatePill::refresh);
    refresh();
}

void UpdatePill::refresh() {
    // An empty `busy_` counts as an idle queue.
    const UpdateControl control(updates_.activity(), busy_ && busy_(), updates_.progress(), language::current());
    pill_ = control.pill;
    setVisible(pill_.has_value());
    if (!pill_) return;
    setText(QString::fromStdString(pill_->title));
    setEnabled(pill_->isEnabled && updates_.canCheckForUpdates());
    setToolTip(pill_->reason ? QString::fromStdString(*pill_->reason) : chromeText(Chrome::installHelp));
    setAccessibleName(text());
    const int width = fontMetrics().horizontalAdvance(text()) + 28;
    setMinimumWidth(width);
    // Progress can move while the title stays the same, so the repaint is asked for explicitly.
    update();
}

void UpdatePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPainterPath shape = paintPillCapsule(painter, *this);
    const QRectF box = shape.boundingRect();
    const QColor accent = appcolors::accent();
    if (pill_ && pill_->progress) {
        QColor fill = accent;
        fill.setAlphaF(0.35);
        // The clip keeps the fill inside the rounded ends and is undone before the title is drawn.
        // At progress 0.5 a box 120 wide is filled for 60.
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(QRectF(box.left(), box.top(), box.width() * *pill_->progress, box.height()), fill);
        painter.restore();
    }
    painter.setPen(isEnabled() ? accent : palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace zendry
