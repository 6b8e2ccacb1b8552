#pragma once

#include <cstdint>
#include <string>

namespace zendry::readysaving {

inline constexpr int64_t originalBytesPerRequiredByte = 100;
inline constexpr int64_t minimumBytes = 256;

// The saving a copy must reach: max(256, one hundredth of the original rounded up).
int64_t requiredBytes(int64_t originalBytes);
int64_t requiredUnjudgedBytes(int64_t originalBytes);
// Both sizes at least 1, the copy smaller, and the saving at least the required bytes; `judged` does not
// change the rule.
bool isWorthPublishing(int64_t originalBytes, int64_t resultBytes, bool judged);

}  // namespace zendry::readysaving

namespace zendry::heicrecompression {

// The message of a result whose HEIC copy the system's encoder made.
std::string published();
// The row detail shown when the chosen copy of a job is a HEIC file.
std::string picked();

}  // namespace zendry::heicrecompression
