#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace zendry::platform {

// Destroys `value` on a thread of its own, so that the caller goes on at once: freeing a large decode
// and unmapping a file that was removed under it (its pages go with the mapping) takes milliseconds.
// Without a thread to be had, it is destroyed here.
template <class T>
void releaseAside(T&& value) {
    try {
        std::thread([held = std::forward<T>(value)]() mutable { (void)held; }).detach();
    } catch (const std::system_error&) {
        // The lambda, and what it held, went with the failed start.
    }
}

}  // namespace zendry::platform
