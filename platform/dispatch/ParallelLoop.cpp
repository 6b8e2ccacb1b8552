/*
 * Shares the indices of a loop between the calling thread and a lazily created pool. parallelFor
 * either runs the body inline or queues a Loop, wakes the workers and takes part itself. Threads
 * draw indices from one atomic counter, while the queue and the helper counts are guarded by the
 * pool's mutex. The caller leaves only when no helper is still inside its loop.
 */
#include "platform/dispatch/ParallelLoop.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zendry::platform {

namespace {

// Set while this thread runs loop bodies, so that a nested parallelFor stays inline instead of
// queueing another loop.
thread_local bool insideLoop = false;

struct Loop {
    std::size_t count;
    const std::function<void(std::size_t)>* body;
    std::atomic<std::size_t> next{0};
    std::size_t helpers = 0;  // pool threads working on it, guarded by the pool's mutex
    std::mutex errorLock;
    std::exception_ptr error;

    void run() {
        insideLoop = true;
        // Each draw is unique: with count 3 the threads get 0, 1 and 2 between them, and a draw of
        // 3 or more ends the run.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                (*body)(i);
            } catch (...) {
                std::lock_guard lock(errorLock);
                if (!error) error = std::current_exception();
                // Moving the counter to the end stops further draws; bodies already running still
                // finish.
                next.store(count);
            }
        }
        insideLoop = false;
    }
};

class Pool {
public:
    Pool() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // Starts at 1 because the caller works too: 8 cores get 7 pool threads.
        for (unsigned i = 1; i < cores; ++i) threads_.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    std::size_t size() const { return threads_.size() + 1; }

    void run(std::size_t count, const std::function<void(std::size_t)>& body) {
        auto loop = std::make_shared<Loop>();
        loop->count = count;
        loop->body = &body;
        {
            std::lock_guard lock(mutex_);
            loops_.push_back(loop);
        }
        wake_.notify_all();
        loop->run();
        {
            std::unique_lock lock(mutex_);
            // Off the queue first, so no further worker can join; then wait for those inside,
            // since they use the caller's body by pointer.
            std::erase(loops_, loop);
            done_.wait(lock, [&] { return loop->helpers == 0; });
        }
        if (loop->error) std::rethrow_exception(loop->error);
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || !loops_.empty(); });
            if (stopping_) return;
            auto loop = loops_.front();
            if (loop->next.load() >= loop->count) {
                // Nothing left to start; its caller takes it off the queue.
                loops_.pop_front();
                continue;
            }
            // Counted before the mutex is released, or the caller could see zero helpers and
            // return while this thread still uses the body.
            ++loop->helpers;
            lock.unlock();
            loop->run();
            lock.lock();
            --loop->helpers;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::shared_ptr<Loop>> loops_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

Pool& pool() {
    static Pool shared;
    return shared;
}

}  // namespace

std::size_t parallelism() { return pool().size(); }

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    if (count == 1 || insideLoop || pool().size() == 1) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    pool().run(count, body);
}

}  // namespace zendry::platform
