/*
 * Three stateless checks: whether a volume has fewer than 33,554,432 bytes left for unprivileged
 * users, whether a failure was a full disk or an exhausted quota, and whether a result saves
 * enough bytes.
 */
#pragma once

// Stand-ins for the disk-space and worth-saving rules until the shared ones are in the core library.
#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <sys/statvfs.h>
#include <system_error>

namespace zendry::pendingservices {

inline bool isNearlyFull(const std::filesystem::path& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return false;
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < 33'554'432ULL;
}

inline bool isOutOfSpace(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return e.code().value() == ENOSPC || e.code().value() == EDQUOT;
    } catch (...) {
    }
    return false;
}

inline bool isWorthPublishing(int64_t originalBytes, int64_t resultBytes, bool) {
    if (originalBytes < 1 || resultBytes < 1 || resultBytes >= originalBytes) return false;
    // The saving must reach one percent, rounded up, and at least 256 bytes: 100,000 bytes must
    // shrink by 1,000, but 10,000 bytes by 256.
    const int64_t required = std::max<int64_t>(256, (originalBytes + 99) / 100);
    return originalBytes - resultBytes >= required;
}

}  // namespace zendry::pendingservices
