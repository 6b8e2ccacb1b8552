#pragma once

#include "app/mascot/PipSystemState.hpp"
#include "core/presentation/PipChoreographer.hpp"

namespace zendry {

// How much a bird may move, from the shared system state and the phase of the window that shows it.
struct PipPermission {
    const PipSystemState& system;
    PipScenePhase scenePhase = PipScenePhase::active;

    PipMotion motion() const {
        if (system.lowPower()) return PipMotion::off;
        if (scenePhase == PipScenePhase::background) return PipMotion::off;
        if (system.reduceMotion()) return PipMotion::still;
        return PipMotion::animated;
    }
    // Whether the bird may move freely: also needs the application and its window active.
    bool lively() const {
        return !system.reduceMotion() && !system.lowPower() && system.appActive() &&
               scenePhase == PipScenePhase::active;
    }
};

// The phase of a window: background when minimised or hidden, inactive when shown but not active.
PipScenePhase scenePhase(const class QWidget* window);

}  // namespace zendry
