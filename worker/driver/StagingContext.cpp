/*
 * Swaps a finished file into another's place and ends a run whose working copy has no known
 * dimensions; failures leave here as ZendryError.
 */
#include "worker/driver/StagingContext.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/jobs/Refusals.hpp"
#include "core/jobs/ZendryError.hpp"

namespace zendry {

void replaceItem(const std::filesystem::path& original, const std::filesystem::path& replacement) {
    // rename works only within one file system: across two it fails with EXDEV, and both files
    // stay where they were.
    if (::rename(replacement.c_str(), original.c_str()) != 0)
        throw ZendryError("The file \"" + original.filename().string() + "\" couldn't be replaced: " + std::strerror(errno) + ".");
}

void refuseMissingDimensions(const std::filesystem::path& workingCopy) {
    std::ifstream in(workingCopy, std::ios::binary);
    unsigned char head[24] = {};
    if (in && in.read(reinterpret_cast<char*>(head), 24) && in.gcount() == 24 &&
        std::equal(head, head + 8, "\x89PNG\r\n\x1a\n")) {
        auto be32 = [&](int at) {
            return (int64_t(head[at]) << 24) | (int64_t(head[at + 1]) << 16) | (int64_t(head[at + 2]) << 8) | head[at + 3];
        };
        const int64_t w = be32(16);
        const int64_t h = be32(20);
        if (std::max(w, h) > 200'000) throw ZendryError(refusals::beyondMacOSSide(w, h, 200'000));
    }
    // A copy that cannot be opened or holds fewer than 24 bytes ends here too.
    throw ZendryError(refusals::unknownDimensions());
}

}  // namespace zendry
