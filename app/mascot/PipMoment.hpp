#pragma once

#include <QWidget>

#include "app/mascot/PipClock.hpp"
#include "app/mascot/PipPermission.hpp"
#include "core/presentation/PipGesture.hpp"

namespace zendry {

class Zuv;

// The bird in a sheet: plays one gesture once, when the sheet cues it and the bird may move freely, then rests.
class PipMoment : public QWidget {
    Q_OBJECT

public:
    PipMoment(double size, PipGesture gesture, bool cued, const PipSystemState& system, PipClock& clock,
              QWidget* parent = nullptr);

    void setCued(bool cued);
    void setScenePhase(PipScenePhase phase);

    bool played() const { return played_; }
    PipGesture gesture() const { return gesture_; }
    bool enabled() const { return PipPermission{system_, phase_}.lively(); }
    // The pose drawn now: the moment's own only while cued and enabled.
    PipPose shownPose() const;
    // The pose the moment last set.
    const PipPose& pose() const { return pose_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rerun();
    void play(unsigned run, size_t beat);
    void setPose(const PipPose& pose, double seconds);

    PipGesture gesture_;
    bool cued_;
    const PipSystemState& system_;
    PipScenePhase phase_ = PipScenePhase::active;
    KeyedRun run_;
    PipPose pose_;
    bool played_ = false;
    std::pair<bool, bool> key_{false, false};
    bool started_ = false;
    class PipStage* animator_;
    Zuv* drawing_;
};

// Follows a window's phase: background while minimised or hidden, inactive while shown but not active.
class PipSceneWatcher : public QObject {
    Q_OBJECT

public:
    explicit PipSceneWatcher(QWidget* watched);
    PipScenePhase phase() const { return phase_; }

signals:
    void phaseChanged(PipScenePhase phase);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    QWidget* watched_;
    PipScenePhase phase_;
};

}  // namespace zendry
