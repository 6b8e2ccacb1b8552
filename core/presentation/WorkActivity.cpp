#include "core/presentation/WorkActivity.hpp"

namespace zendry {

void WorkActivity::set(bool working) {
    std::lock_guard<std::mutex> hold(lock_);
    if (working && !token_) {
        // A begin that throws holds nothing, so the next call tries again.
        token_ = begin_(std::string(reason));
    } else if (!working && token_) {
        Token token = std::move(*token_);
        token_.reset();
        end_(std::move(token));
    }
}

bool WorkActivity::isHeld() const {
    std::lock_guard<std::mutex> hold(lock_);
    return token_.has_value();
}

}  // namespace zendry
