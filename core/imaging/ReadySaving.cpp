/*
 * Decides whether a smaller copy saves enough bytes to be published, and words the notes for HEIC
 * files re-saved by the system. The required saving is a fixed share of the original, rounded up,
 * with a minimum below it.
 */
#include "core/imaging/ReadySaving.hpp"

#include "core/text/PlatformWords.hpp"

#include <algorithm>

namespace zendry::readysaving {

int64_t requiredBytes(int64_t originalBytes) {
    // Up to this size the rounded-up share is still below the minimum, so the minimum applies
    // without dividing.
    if (originalBytes <= minimumBytes * originalBytesPerRequiredByte - originalBytesPerRequiredByte) return minimumBytes;
    // Rounded up without adding first, so the largest sizes do not overflow.
    const int64_t share = originalBytes / originalBytesPerRequiredByte + (originalBytes % originalBytesPerRequiredByte != 0);
    return std::max(minimumBytes, share);
}

int64_t requiredUnjudgedBytes(int64_t originalBytes) { return requiredBytes(originalBytes); }

bool isWorthPublishing(int64_t originalBytes, int64_t resultBytes, bool /*judged*/) {
    if (originalBytes < 1 || resultBytes < 1 || resultBytes >= originalBytes) return false;
    // A saving exactly equal to the requirement is enough, and the judged flag does not change the
    // answer.
    return originalBytes - resultBytes >= requiredBytes(originalBytes);
}

}  // namespace zendry::readysaving

namespace zendry::heicrecompression {

std::string published() {
    return "HEIC recompressed by " + std::string(platformwords::theSystem.english) +
           " · not checked against Zendry's quality rule · original preserved";
}

std::string picked() {
    return "Re-saved by " + std::string(platformwords::theSystem.english) + " · quality not checked";
}

}  // namespace zendry::heicrecompression
