#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zendry::scratchsweep {

inline constexpr const char* ownerFile = "owner.json";
inline constexpr double unmarkedAge = 3600;

// Identifies a process across reuse of process numbers: its id and start time.
struct Owner {
    int32_t pid = 0;
    int64_t seconds = 0;
    int32_t microseconds = 0;

    static std::optional<Owner> process(pid_t pid);
    static std::optional<Owner> current();
    bool isAlive() const;
    bool operator==(const Owner&) const = default;
};

// Writes the calling process's owner file into a root (atomically, mode 0600); failures are ignored.
void claim(const std::filesystem::path& root);
// The owner file of a root when it is a regular file of at most 1,024 bytes that decodes.
std::optional<Owner> recordedOwner(const std::filesystem::path& root);
bool isRootName(const std::string& name);
// True when another process runs an executable named "Zendry".
bool anotherZendryRunning();
// Removes stale roots of this user in `folder`; returns the ones removed, in the order met.
std::vector<std::filesystem::path> sweep(const std::filesystem::path& folder,
                                         const std::optional<std::filesystem::path>& keeping,
                                         std::chrono::system_clock::time_point now, bool anotherZendryRunning,
                                         const std::function<bool(const Owner&)>& isAlive);

}  // namespace zendry::scratchsweep
