/*
 * Decides what the bird plays and when it sleeps. Setters, system signals and user input lead to
 * `reevaluate`, which compares the present playback and nap watch with the last ones and restarts
 * just the run whose value changed. The performance run goes from a hold to the gestures for the
 * activity and on to idle cues; the nap run waits for the idle time to pass and sets `napping_`,
 * which feeds back into the playback as a hold. Steps are chained through waits, so a restart cuts
 * the old chain at its next wait.
 */
#include "app/mascot/PipPerformance.hpp"

#include <QCoreApplication>
#include <QEvent>

namespace zendry {

PipPerformance::PipPerformance(PipStage& stage, const PipSystemState& system, PipClock& clock, QObject* parent)
    : QObject(parent),
      stage_(stage),
      system_(system),
      clock_(clock),
      performance_(clock, this),
      nap_(clock, this),
      napClock_(clock.now()) {
    connect(&system, &PipSystemState::changed, this, &PipPerformance::reevaluate);
    connect(&system, &PipSystemState::activated, this, &PipPerformance::touch);
}

void PipPerformance::start() {
    if (started_) return;
    started_ = true;
    // Forgetting the last values makes both runs start afresh, even if nothing has changed since a
    // stop.
    lastPlayback_.reset();
    lastNapWatch_.reset();
    reevaluate();
}

void PipPerformance::stop() {
    started_ = false;
    // Pending waits become void, but the stage is not told anything, so a movement already handed
    // to it is not cut short here.
    performance_.cancel();
    nap_.cancel();
}

void PipPerformance::setActivity(const PipActivity& activity) {
    activity_ = activity;
    reevaluate();
}
void PipPerformance::setHold(std::optional<PipHold> hold) {
    hold_ = hold;
    reevaluate();
}
void PipPerformance::setCovered(bool covered) {
    covered_ = covered;
    reevaluate();
}
void PipPerformance::setNapsWhenIdle(bool naps) {
    napsWhenIdle_ = naps;
    reevaluate();
}
void PipPerformance::setScenePhase(PipScenePhase phase) {
    scenePhase_ = phase;
    reevaluate();
}

PipPerformance::Playback PipPerformance::playback() const {
    const auto allowed = permission();
    std::optional<PipHold> effective = hold_;
    // A hold set from outside wins over the nap.
    if (!effective && napping_) effective = PipHold::napping;
    return {activity_, allowed.lively(), effective, covered_ ? PipMotion::off : allowed.motion(), covered_};
}

PipPerformance::NapWatch PipPerformance::napWatch() const {
    const bool eligible = napsWhenIdle_ && !hold_ && !covered_ && permission().motion() != PipMotion::off;
    return {eligible, napping_};
}

void PipPerformance::reevaluate() {
    if (!started_) return;
    // The nap watch first: it may wake the bird, which changes the playback too.
    const NapWatch watch = napWatch();
    if (watch != lastNapWatch_) {
        lastNapWatch_ = watch;
        // This can re-enter: when eligibility ends during a nap, `watchNap` calls `touch`, which
        // clears `napping_` and calls `reevaluate` again. The new value is stored before the call,
        // so the inner pass sees only the napping change, and the outer pass then finds the
        // playback already up to date and does not perform twice.
        watchNap(nap_.restart());
    }
    const Playback now = playback();
    if (now != lastPlayback_) {
        lastPlayback_ = now;
        perform(performance_.restart());
    }
}

void PipPerformance::touch() {
    // The nap clock hears of all input, even when nothing else changes. The pending wait is left
    // alone; when it ends, `napLoop` asks the clock again and waits for what remains.
    const bool wasNapping = napClock_.touch(clock_.now());
    if (wasNapping || napping_) {
        napping_ = false;
        reevaluate();
    }
}

// The nap watch sleeps until the earliest moment the nap could start; input moves that moment on.
void PipPerformance::watchNap(unsigned run) {
    const NapWatch watch = napWatch();
    if (!watch.eligible) {
        if (napping_) touch();
        return;
    }
    if (napping_) return;
    // Counting starts now, so idle time from before the bird became eligible, or before it woke,
    // does not bring on a nap.
    napClock_ = PipNapClock(clock_.now());
    napLoop(run);
}

void PipPerformance::napLoop(unsigned run) {
    const double t = clock_.now();
    if (napClock_.tick(t)) {
        napping_ = true;
        // The nap watch restarts with `napping_` set and returns at once, then the playback
        // changes to the napping hold.
        reevaluate();
        return;
    }
    nap_.wait(run, napClock_.remaining(t), [this, run] { napLoop(run); });
}

void PipPerformance::perform(unsigned run) {
    const Playback key = playback();
    // A hold with a duration is animated and continues after the wait; one without is set at once.
    // No beat at all goes straight on to `afterHold`.
    if (auto beat = choreography_.hold(key.hold, key.holdMotion)) {
        if (beat->duration > 0) {
            stage_.animate(beat->pose, beat->duration, PipStage::Curve::easeOut);
            performance_.wait(run, beat->duration, [this, run] { afterHold(run); });
            return;
        }
        stage_.set(beat->pose);
    }
    afterHold(run);
}

void PipPerformance::afterHold(unsigned run) {
    // While held, the run ends here with the pose in place; the next playback change starts a new
    // one.
    if (choreography_.isHolding()) return;
    stage_.set(PipPose());
    const auto allowed = permission();
    const bool enabled = allowed.lively();
    auto gestures = choreography_.resume(activity_, enabled, allowed.motion() == PipMotion::animated, covered_);
    // The choreographer has been told of the activity by now, but a covered bird stays at rest
    // with no gestures or idle cues.
    if (covered_) return;
    play(run, std::move(gestures), 0, 0, [this, run, enabled] {
        if (enabled) idleCues(run);
    });
}

// Each beat is reached over its duration, the next one starting as soon as it ends.
void PipPerformance::play(unsigned run, std::vector<PipGesture> gestures, size_t gesture, size_t beat,
                          std::function<void()> done) {
    // Skips finished gestures and any without beats. With gestures of 2 and 0 beats, position (0,
    // 2) moves to (1, 0), then (2, 0), and `done` is called.
    while (gesture < gestures.size() && beat >= pipgesture::beats(gestures[gesture]).size()) {
        ++gesture;
        beat = 0;
    }
    if (gesture == gestures.size()) {
        done();
        return;
    }
    const PipBeat& step = pipgesture::beats(gestures[gesture])[beat];
    stage_.animate(step.pose, step.duration, PipStage::Curve::easeInOut);
    // `mutable` lets the list and the callback be moved on to the next beat. Passing the same
    // `run` along ties the whole chain to one generation.
    performance_.wait(run, step.duration, [this, run, gestures = std::move(gestures), gesture, beat,
                                           done = std::move(done)]() mutable {
        play(run, std::move(gestures), gesture, beat + 1, std::move(done));
    });
}

void PipPerformance::idleCues(unsigned run) {
    const auto cue = choreography_.nextCue();
    if (!cue) return;
    // Pause, gesture, then the next cue, until the choreographer offers none or the run is
    // replaced.
    performance_.wait(run, cue->pause, [this, run, gesture = cue->gesture] {
        play(run, {gesture}, 0, 0, [this, run] { idleCues(run); });
    });
}

PipInputMonitor::PipInputMonitor(PipPerformance& performance, QWidget* hoverArea)
    : QObject(&performance), performance_(performance), hoverArea_(hoverArea) {
    // A filter on the application object sees events before their receivers do, so input counts
    // even if a widget consumes it.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

PipInputMonitor::~PipInputMonitor() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool PipInputMonitor::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            // Only events for widgets or windows: the same event reaches several receivers on its way.
            if (watched->isWidgetType() || watched->isWindowType()) performance_.touch();
            break;
        case QEvent::MouseMove:
            // Children of the hover area count as part of it. The widget check must come first
            // because the cast relies on it.
            if (watched == hoverArea_ || (watched->isWidgetType() && hoverArea_->isAncestorOf(static_cast<QWidget*>(watched))))
                performance_.touch();
            break;
        case QEvent::Leave:
            if (watched == hoverArea_) performance_.touch();
            break;
        default: break;
    }
    return false;
}

}  // namespace zendry
