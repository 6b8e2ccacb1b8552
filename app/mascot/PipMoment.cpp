#include "app/mascot/PipMoment.hpp"

#include <QEvent>
#include <QHBoxLayout>

#include "app/mascot/PipStage.hpp"
#include "app/mascot/Zuv.hpp"

namespace zendry {

PipScenePhase scenePhase(const QWidget* widget) {
    const QWidget* window = widget ? widget->window() : nullptr;
    if (!window || !window->isVisible() || window->isMinimized()) return PipScenePhase::background;
    return window->isActiveWindow() ? PipScenePhase::active : PipScenePhase::inactive;
}

PipSceneWatcher::PipSceneWatcher(QWidget* watched) : QObject(watched), watched_(watched), phase_(scenePhase(watched)) {
    watched->installEventFilter(this);
}

bool PipSceneWatcher::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ActivationChange: refresh(); break;
        default: break;
    }
    return false;
}

void PipSceneWatcher::refresh() {
    const PipScenePhase now = scenePhase(watched_);
    if (now == phase_) return;
    phase_ = now;
    emit phaseChanged(now);
}

PipMoment::PipMoment(double size, PipGesture gesture, bool cued, const PipSystemState& system, PipClock& clock,
                     QWidget* parent)
    : QWidget(parent), gesture_(gesture), cued_(cued), system_(system), run_(clock, this) {
    if (cued) pose_ = pipgesture::entrance(gesture).value_or(PipPose());
    animator_ = new PipStage(this);
    animator_->set(pose_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    drawing_ = new Zuv(size, 1.0, PipArtworkStyle::articulated, 0, this);
    layout->addWidget(drawing_, 0, Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(animator_, &PipStage::shownChanged, this, [this] { drawing_->setPose(shownPose()); });
    connect(&system, &PipSystemState::changed, this, &PipMoment::rerun);
    drawing_->setPose(shownPose());
    // The gesture waits for the moment to be shown: a sheet is made before it appears.
}

void PipMoment::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    started_ = false;
    rerun();
}

void PipMoment::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The sheet closed: the run ends, and a played gesture stays played. The pose goes to rest without drawing
    // it: a sheet being destroyed hides its moment after the system state it reads may be gone; the next show
    // draws the rest pose.
    run_.restart();
    started_ = false;
    pose_ = PipPose();
}

PipPose PipMoment::shownPose() const { return cued_ && enabled() ? animator_->shown() : PipPose(); }

void PipMoment::setCued(bool cued) {
    cued_ = cued;
    rerun();
}

void PipMoment::setScenePhase(PipScenePhase phase) {
    phase_ = phase;
    rerun();
}

void PipMoment::setPose(const PipPose& pose, double seconds) {
    pose_ = pose;
    if (seconds > 0)
        animator_->animate(pose, seconds, PipStage::Curve::easeInOut);
    else
        animator_->set(pose);
    drawing_->setPose(shownPose());
}

// Runs again whenever the cue or the permission changes; it plays at most once in the moment's life.
void PipMoment::rerun() {
    // Only a shown moment runs; the next show starts it with whatever changed meanwhile.
    if (!isVisible()) return;
    const std::pair key{cued_, enabled()};
    if (started_ && key == key_) {
        drawing_->setPose(shownPose());
        return;
    }
    started_ = true;
    key_ = key;
    const unsigned run = run_.restart();
    if (!cued_ || !enabled() || played_) {
        setPose(PipPose(), 0);
        return;
    }
    played_ = true;
    setPose(pipgesture::entrance(gesture_).value_or(PipPose()), 0);
    play(run, 0);
}

void PipMoment::play(unsigned run, size_t beat) {
    const auto beats = pipgesture::beats(gesture_);
    if (beat >= beats.size()) return;
    setPose(beats[beat].pose, beats[beat].duration);
    run_.wait(run, beats[beat].duration, [this, run, beat] { play(run, beat + 1); });
}

}  // namespace zendry
