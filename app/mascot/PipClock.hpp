#pragma once

#include <QObject>

#include <functional>

namespace zendry {

// The time and the waits of the bird's runs, one source for both so tests can run them on virtual time.
class PipClock {
public:
    virtual ~PipClock() = default;
    // Seconds on a monotonic clock.
    virtual double now() const = 0;
    // Calls `then` once after `seconds`, unless `context` is gone by then.
    virtual void after(double seconds, QObject* context, std::function<void()> then) = 0;
};

// std::chrono::steady_clock and precise single-shot timers.
class SteadyPipClock : public PipClock {
public:
    double now() const override;
    void after(double seconds, QObject* context, std::function<void()> then) override;
    static SteadyPipClock& shared();
};

// A run that a change of its key cancels: every wait checks that the run it belongs to is still current.
class KeyedRun {
public:
    explicit KeyedRun(PipClock& clock, QObject* context) : clock_(clock), context_(context) {}

    // Cancels the current run and answers the new run's generation.
    unsigned restart() { return ++generation_; }
    void cancel() { ++generation_; }
    bool current(unsigned generation) const { return generation == generation_; }
    // Waits, then continues only while the run is current.
    void wait(unsigned generation, double seconds, std::function<void()> then);

private:
    PipClock& clock_;
    QObject* context_;
    unsigned generation_ = 0;
};

}  // namespace zendry
