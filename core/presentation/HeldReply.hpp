#pragma once

#include <functional>
#include <utility>

namespace zendry {

// Holds the update framework's pending reply until it is answered once. Dropping an unanswered holder releases
// the reply without calling it. One thread only.
template <class Value>
class HeldReply {
public:
    using Reply = std::function<void(Value)>;

    explicit HeldReply(Reply reply) : reply_(std::move(reply)) {}
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;

    bool isAnswered() const { return !reply_; }

    // Calls the held reply with the value and returns true; false, calling nothing, once answered. The reply is
    // cleared before it runs, so an answer given from inside it finds nothing held.
    bool answer(Value value) {
        if (!reply_) return false;
        Reply reply = std::exchange(reply_, nullptr);
        reply(std::move(value));
        return true;
    }

private:
    Reply reply_;
};

// What a click on the update pill does with the held reply.
enum class PillInstallDecision {
    installNow,  // answer the held reply with install at once
    standard,    // let the framework show its standard prompt
};

namespace pillinstalldecision {

inline PillInstallDecision decide(bool pillClicked, bool safeToRelaunch, bool holdsUnansweredUpdate) {
    return pillClicked && safeToRelaunch && holdsUnansweredUpdate ? PillInstallDecision::installNow
                                                                  : PillInstallDecision::standard;
}

}  // namespace pillinstalldecision
}  // namespace zendry
