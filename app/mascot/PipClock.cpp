/*
 * Turns waits into single-shot timers bound to a context object, and lets a keyed run drop those
 * that belong to an earlier generation.
 */
#include "app/mascot/PipClock.hpp"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace zendry {

double SteadyPipClock::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SteadyPipClock::after(double seconds, QObject* context, std::function<void()> then) {
    // Rounded up so the timer is not set too short: 0.0165 s gives 17 ms.
    const int ms = seconds > 0 ? int(std::ceil(seconds * 1000)) : 0;
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(then));
}

SteadyPipClock& SteadyPipClock::shared() {
    static SteadyPipClock clock;
    return clock;
}

void KeyedRun::wait(unsigned generation, double seconds, std::function<void()> then) {
    clock_.after(seconds, context_, [this, generation, then = std::move(then)] {
        // A restart leaves old timers running; they end here without effect.
        if (current(generation)) then();
    });
}

}  // namespace zendry
