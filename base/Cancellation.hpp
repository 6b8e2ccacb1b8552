#pragma once

#include <exception>

namespace zendry {

// Cancellation is told apart from failure: it is not a ZendryError.
struct CancellationError : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace zendry
