/*
 * Runs parallelFor with bodies that count their own calls and compares the totals with the number
 * of indices asked for. The cases cover an uneven split, an empty range, a throwing body, a loop
 * inside a loop and several calling threads. The counters are atomic because bodies overlap, and
 * reading them right after the call relies on parallelFor returning only when its work is done.
 */
#include "platform/dispatch/ParallelLoop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zendry::platform {

TEST(ParallelLoop, EveryIndexRunsOnceAcrossThreads) {
    // With a parallelism of 4 this is 35 indices, which do not divide evenly among the threads.
    const std::size_t count = 8 * parallelism() + 3;
    std::vector<std::atomic<int>> runs(count);
    std::mutex lock;
    std::set<std::thread::id> threads;
    parallelFor(count, [&](std::size_t i) {
        runs[i].fetch_add(1);
        // Without the pause one thread could take every index before another wakes, and the check
        // for more than one thread would fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_GE(parallelism(), 1u);
    EXPECT_LE(threads.size(), parallelism());
    if (parallelism() > 1) {
        EXPECT_GT(threads.size(), 1u);
    }

    int calls = 0;
    parallelFor(0, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(ParallelLoop, FirstExceptionReachesTheCaller) {
    std::atomic<int> ran{0};
    EXPECT_THROW(parallelFor(1000,
                             [&](std::size_t i) {
                                 ran.fetch_add(1);
                                 if (i == 3) throw std::runtime_error("index 3");
                             }),
                 std::runtime_error);
    // Only a lower bound holds, as the loop may skip indices once index 3 has thrown.
    EXPECT_GE(ran.load(), 1);
    // The pool is still usable afterwards.
    std::atomic<int> after{0};
    parallelFor(100, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 100);
}

TEST(ParallelLoop, NestedAndConcurrentLoopsFinish) {
    std::atomic<int> inner{0};
    parallelFor(16, [&](std::size_t) { parallelFor(16, [&](std::size_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 256);

    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) parallelFor(50, [&](std::size_t) { total.fetch_add(1); });
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(total.load(), 4 * 20 * 50);
}

}  // namespace zendry::platform
