#pragma once

#include <any>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zendry {

// Keeps the machine from idling or sleeping while any worker lane is busy: one activity at a time,
// begun and ended through the functions given (the application passes the desktop's idle inhibitor).
// Safe from any thread; `begin` and `end` run under the lock and must not call back into this object.
// Destroying the object drops a held token without calling `end`.
class WorkActivity {
public:
    using Token = std::any;
    using Begin = std::function<Token(const std::string& reason)>;
    using End = std::function<void(Token)>;

    static constexpr std::string_view reason = "Zendry is compressing your files";

    WorkActivity(Begin begin, End end) : begin_(std::move(begin)), end_(std::move(end)) {}
    WorkActivity(const WorkActivity&) = delete;
    WorkActivity& operator=(const WorkActivity&) = delete;

    // Begins an activity when working and none is held; ends the held one when not working.
    void set(bool working);
    bool isHeld() const;

private:
    mutable std::mutex lock_;
    std::optional<Token> token_;
    Begin begin_;
    End end_;
};

}  // namespace zendry
