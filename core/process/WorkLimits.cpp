/*
 * Chooses between two shared sets of limits by whether the source name is a video's.
 */
#include "core/process/WorkLimits.hpp"

#include "core/video/VideoShare.hpp"

namespace zendry {

const WorkLimits& WorkLimits::forSourceName(const std::optional<std::string>& sourceName) {
    return videoshare::isVideoName(sourceName) ? video : standard;
}

}  // namespace zendry
