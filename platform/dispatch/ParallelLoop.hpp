#pragma once

#include <cstddef>
#include <functional>

namespace zendry::platform {

// Runs body(0) ... body(count - 1) on a pool of threads sized to the machine's cores, the calling
// thread included, and returns when all have run. The first exception a body throws is rethrown here
// once the loop has stopped; indices not yet started are then skipped. A loop started from inside a
// body runs on its caller's thread alone. The pool is created once, on first use.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body);

// How many threads a loop may use at once, the caller's included.
std::size_t parallelism();

}  // namespace zendry::platform
