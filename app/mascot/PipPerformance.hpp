#pragma once

#include <QObject>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/mascot/PipClock.hpp"
#include "app/mascot/PipPermission.hpp"
#include "app/mascot/PipStage.hpp"
#include "core/presentation/PipActivityTracker.hpp"
#include "core/presentation/PipChoreographer.hpp"

namespace zendry {

// Brings the main window's bird to life: turns the queue's activity into gestures, plays idle cues, takes
// holds, puts the bird to sleep after a while without input and wakes it on the next. It is the stage's only
// writer. Two keyed runs do the work: the performance, restarted whenever its playback changes, and the nap
// watch, restarted whenever its eligibility or the napping state changes.
class PipPerformance : public QObject {
    Q_OBJECT

public:
    struct Playback {
        PipActivity activity = PipActivity::resting();
        bool enabled = false;
        std::optional<PipHold> hold;
        PipMotion holdMotion = PipMotion::animated;
        bool covered = false;
        bool operator==(const Playback&) const = default;
    };
    struct NapWatch {
        bool eligible = false;
        bool napping = false;
        bool operator==(const NapWatch&) const = default;
    };

    PipPerformance(PipStage& stage, const PipSystemState& system, PipClock& clock, QObject* parent = nullptr);

    // Starts both runs and begins to count input; until then nothing plays.
    void start();
    // Stops both runs where they are.
    void stop();

    void setActivity(const PipActivity& activity);
    void setHold(std::optional<PipHold> hold);
    void setCovered(bool covered);
    void setNapsWhenIdle(bool naps);
    void setScenePhase(PipScenePhase phase);

    // User input: resets the nap count and wakes a sleeping bird.
    void touch();

    bool napping() const { return napping_; }
    PipPermission permission() const { return {system_, scenePhase_}; }
    Playback playback() const;
    NapWatch napWatch() const;

private:
    void reevaluate();
    void perform(unsigned run);
    void afterHold(unsigned run);
    void play(unsigned run, std::vector<PipGesture> gestures, size_t gesture, size_t beat, std::function<void()> done);
    void idleCues(unsigned run);
    void watchNap(unsigned run);
    void napLoop(unsigned run);

    PipStage& stage_;
    const PipSystemState& system_;
    PipClock& clock_;
    KeyedRun performance_;
    KeyedRun nap_;
    bool started_ = false;

    PipActivity activity_ = PipActivity::resting();
    std::optional<PipHold> hold_;
    bool covered_ = false;
    bool napsWhenIdle_ = false;
    PipScenePhase scenePhase_ = PipScenePhase::active;

    PipChoreographer choreography_;
    bool napping_ = false;
    PipNapClock napClock_;
    std::optional<Playback> lastPlayback_;
    std::optional<NapWatch> lastNapWatch_;
};

// Records user input anywhere in the application for a performance: presses of any mouse button, key presses
// and the wheel. Events always pass on unchanged.
class PipInputMonitor : public QObject {
public:
    // Pointer movement over `hoverArea` and its pointer leaving it count too.
    PipInputMonitor(PipPerformance& performance, QWidget* hoverArea);
    ~PipInputMonitor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PipPerformance& performance_;
    QWidget* hoverArea_;
};

}  // namespace zendry
