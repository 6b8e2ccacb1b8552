/*
 * These tests check that a gate admits jobs by two limits at once, a number of slots and a total
 * weight. A helper runs each job on its own thread and holds it inside the gate until the test
 * lets it go, so a test can fill the gate, see that a newcomer is kept out, release one job and
 * see the newcomer enter. The last test drops the helper and has many threads enter and leave
 * freely while a separate tally watches both limits.
 */
#include "core/pdf/WeightedGate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zendry {
namespace {

using namespace std::chrono_literals;

// At this budget one job of 50,000,000 fits and two do not, while four of 10,000,000 fill only
// half.
constexpr int64_t kBudget = 80'000'000;
// Long enough for a thread that could enter to have entered; a broken gate fails instead of hanging.
constexpr auto kSettle = 200ms;
// Bounds the waits for an entry that must happen. A passing test returns as soon as the job
// enters, so the length costs nothing.
constexpr auto kDeadline = 10s;

// Jobs that enter the gate on their own threads and stay inside until released.
class Jobs {
public:
    // Keeps a reference, so the gate must outlive this object. The tests declare the gate first
    // for that reason.
    explicit Jobs(WeightedGate& gate) : gate_(gate) {}
    ~Jobs() {
        // Must come before the joins: a job still waiting for its release would never end, and
        // join would block forever.
        releaseAll();
        for (auto& thread : threads_) thread.join();
    }

    // Starts a job; returns its index.
    size_t start(int64_t weight) {
        const size_t index = entered_.size();
        // The promises are held through shared pointers, and the thread takes its own copies,
        // because a later start may grow these vectors while earlier threads are running.
        entered_.push_back(std::make_shared<std::promise<void>>());
        released_.push_back(std::make_shared<std::promise<void>>());
        auto entered = entered_.back();
        auto release = released_.back()->get_future().share();
        enteredFutures_.push_back(entered->get_future().share());
        threads_.emplace_back([this, weight, entered, release] {
            gate_.enter(weight);
            // Counted before the entry is announced, so a test that has seen the job enter also
            // finds it in inside().
            inside_.fetch_add(1);
            entered->set_value();
            release.wait();
            // Uncounted before leaving, so the job let in by this departure is not counted
            // together with the one going out. The exact count of 4 in the slots test depends on
            // it.
            inside_.fetch_sub(1);
            gate_.leave(weight);
        });
        return index;
    }
    bool hasEntered(size_t index, std::chrono::milliseconds wait = kSettle) const {
        return enteredFutures_[index].wait_for(wait) == std::future_status::ready;
    }
    bool entersBeforeDeadline(size_t index) const { return hasEntered(index, std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline)); }
    void release(size_t index) {
        // Setting a promise twice throws. The set makes a second release do nothing, which the
        // destructor needs when a test has already released some jobs.
        if (!releasedFlags_.insert(index).second) return;
        released_[index]->set_value();
    }
    void releaseAll() {
        for (size_t i = 0; i < released_.size(); ++i) release(i);
    }
    int inside() const { return inside_.load(); }

private:
    WeightedGate& gate_;
    std::vector<std::shared_ptr<std::promise<void>>> entered_;
    std::vector<std::shared_future<void>> enteredFutures_;
    std::vector<std::shared_ptr<std::promise<void>>> released_;
    std::set<size_t> releasedFlags_;
    std::vector<std::thread> threads_;
    std::atomic<int> inside_{0};
};

TEST(WeightedGate, SlotsLimitLightJobs) {
    WeightedGate gate(kBudget, 4);
    Jobs jobs(gate);
    // Four jobs weigh 40,000,000, half the budget, so only the slot count can keep the fifth out.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(jobs.entersBeforeDeadline(jobs.start(10'000'000)));
    const size_t fifth = jobs.start(10'000'000);
    EXPECT_FALSE(jobs.hasEntered(fifth));
    jobs.release(2);
    EXPECT_TRUE(jobs.entersBeforeDeadline(fifth));
    EXPECT_EQ(jobs.inside(), 4);
}

TEST(WeightedGate, WeightLimitsHeavyJobs) {
    WeightedGate gate(kBudget, 4);
    Jobs jobs(gate);
    ASSERT_TRUE(jobs.entersBeforeDeadline(jobs.start(50'000'000)));
    const size_t second = jobs.start(50'000'000);
    EXPECT_FALSE(jobs.hasEntered(second));
    // A job that fills the budget exactly is admitted beside the first, and overtakes the waiter.
    EXPECT_TRUE(jobs.entersBeforeDeadline(jobs.start(30'000'000)));
    EXPECT_FALSE(jobs.hasEntered(second));
    // 30,000,000 + 50,000,000 is the budget exactly.
    jobs.release(0);
    EXPECT_TRUE(jobs.entersBeforeDeadline(second));
}

TEST(WeightedGate, AJobOverTheBudgetRunsAlone) {
    WeightedGate gate(kBudget, 4);
    Jobs jobs(gate);
    // 120,000,000 is over the whole budget, yet the job gets in because the gate is empty. While
    // it is inside, even a weight of 1 must wait.
    ASSERT_TRUE(jobs.entersBeforeDeadline(jobs.start(120'000'000)));
    const size_t light = jobs.start(1);
    EXPECT_FALSE(jobs.hasEntered(light));
    jobs.release(0);
    EXPECT_TRUE(jobs.entersBeforeDeadline(light));
}

TEST(WeightedGate, OneSlotRunsOneJobAtATime) {
    WeightedGate gate(kBudget, 1);
    Jobs jobs(gate);
    ASSERT_TRUE(jobs.entersBeforeDeadline(jobs.start(1)));
    // The two weights add up to 2, so the single slot is what holds this job back.
    const size_t second = jobs.start(1);
    EXPECT_FALSE(jobs.hasEntered(second));
    jobs.release(0);
    EXPECT_TRUE(jobs.entersBeforeDeadline(second));
}

TEST(WeightedGate, ManyThreadsNeverPassTheLimits) {
    WeightedGate gate(100, 3);
    std::mutex mutex;
    int64_t weight = 0;
    int count = 0;
    bool broken = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // Weights run from 10 to 54. Three light jobs fit within 100, but two of 54 make
                // 108, so both limits come into play.
                const int64_t w = 10 + (t * 7 + round) % 45;
                gate.enter(w);
                {
                    // The tally goes up after entering and down before leaving, so it never
                    // exceeds what the gate has admitted and cannot raise a false alarm.
                    std::lock_guard lock(mutex);
                    weight += w;
                    ++count;
                    // Weight is judged only with two or more inside, in line with the rule that a
                    // job may exceed the budget alone.
                    if (count > 3 || (count > 1 && weight > 100)) broken = true;
                }
                std::this_thread::yield();
                {
                    std::lock_guard lock(mutex);
                    weight -= w;
                    --count;
                }
                gate.leave(w);
            }
        });
    }
    // Joining first puts the workers' writes before the read of broken, which therefore takes no
    // lock.
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(broken);
}

}  // namespace
}  // namespace zendry
