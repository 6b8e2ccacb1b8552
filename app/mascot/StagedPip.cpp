/*
 * Reserves a square in the layout and keeps a separate drawing placed over it. On show, follow()
 * moves the drawing up to the window and watches the ancestors in between, then place() puts it
 * over the frame; later moves and resizes call place() again. The drawing takes its pose from the
 * stage whenever the shown pose changes.
 */
#include "app/mascot/StagedPip.hpp"

#include <QEvent>

#include "app/mascot/PipStage.hpp"
#include "app/mascot/Zuv.hpp"

namespace zendry {

StagedPip::StagedPip(PipStage& stage, int size, double motionScale, QWidget* parent)
    : QWidget(parent), stage_(stage), overdraw_(size / 2) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    drawing_ = new Zuv(size, motionScale, PipArtworkStyle::articulated, overdraw_, this);
    drawing_->hide();
    drawing_->setPose(stage.shown());
    connect(&stage, &PipStage::shownChanged, drawing_, [this] { drawing_->setPose(stage_.shown()); });
}

StagedPip::~StagedPip() {
    for (auto& widget : watched_)
        if (widget) widget->removeEventFilter(this);
    // The drawing may sit on the window rather than on this widget.
    if (drawing_ && drawing_->parent() != this) delete drawing_;
}

double StagedPip::motionScale() const { return drawing_->motionScale(); }

bool StagedPip::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
            follow();
            place();
            break;
        case QEvent::Hide:
            if (drawing_) drawing_->hide();
            break;
        case QEvent::Move:
        case QEvent::Resize: place(); break;
        case QEvent::ParentChange: follow(); break;
        default: break;
    }
    return QWidget::event(event);
}

// Any ancestor that moves moves the frame within the window.
bool StagedPip::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        place();
    return false;
}

// Starts from nothing each time, since a new parent can mean a new chain of ancestors. The window
// itself is not watched: moving it does not shift the frame within it.
void StagedPip::follow() {
    for (auto& widget : watched_)
        if (widget) widget->removeEventFilter(this);
    watched_.clear();
    for (QWidget* up = parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        up->installEventFilter(this);
        watched_.emplace_back(up);
    }
    QWidget* top = window();
    if (drawing_ && top != this && drawing_->parentWidget() != top) drawing_->setParent(top);
}

void StagedPip::place() {
    if (!drawing_ || !isVisible()) return;
    QWidget* top = drawing_->parentWidget();
    const QPoint origin = top == this ? QPoint() : mapTo(top, QPoint());
    // With size 100 the overdraw is 50 and the drawing 200 wide, so a frame at (80, 60) puts it at
    // (30, 10).
    drawing_->move(origin - QPoint(overdraw_, overdraw_));
    // Needed after follow() too, because changing a widget's parent hides it.
    drawing_->show();
    drawing_->raise();
}

}  // namespace zendry
