#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace zendry::updateschedule {

inline constexpr std::chrono::seconds interval{3600};           // between automatic checks
inline constexpr std::chrono::seconds onActivationAfter{1800};  // least age of the last check for a check on activation
inline constexpr std::string_view automaticChecksKey = "ZendryAutomaticUpdateChecks";

// A check the user asks for is refused while the queue is busy; automatic checks are left to the caller.
inline bool mayCheck(bool userInitiated, bool busy) { return !(userInitiated && busy); }
// Automatic checks are on until the user turns them off.
inline bool automaticChecksEnabled(std::optional<bool> stored) { return stored.value_or(true); }
// True when there was no check yet or the last one is at least half an hour old; a last check in the future
// (the clock set back) waits.
inline bool checksOnActivation(std::optional<std::chrono::system_clock::time_point> lastCheck,
                               std::chrono::system_clock::time_point now) {
    return !lastCheck || now - *lastCheck >= onActivationAfter;
}

}  // namespace zendry::updateschedule
