#pragma once

#include "core/presentation/ReleaseNote.hpp"
#include "core/presentation/UpdateFeedPolicy.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zendry {

// What the application knows of itself, compiled into it when it is built: never read from a file the user
// can edit or from the environment, so nobody can point the update feed elsewhere.
struct ApplicationInfo {
    std::string version;                         // the display version
    std::string build;                           // the build number, as decimal text
    std::optional<std::string> updateFeed;       // the feed address the build was made with
    std::optional<std::string> updatePublicKey;  // the key that signs updates; without one there are no updates
    bool updateTestBootstrap = false;            // a test build, which takes a test feed instead of production

    std::optional<int64_t> buildNumber() const { return releasenote::buildNumber(build); }
    bool updatesEnabled() const { return updatePublicKey && !updatePublicKey->empty() && feed(); }
    // The feed the update rules allow for this build, if any.
    std::optional<std::string> feed() const { return updatefeedpolicy::resolve(updateFeed, updateTestBootstrap); }

    bool operator==(const ApplicationInfo&) const = default;
};

}  // namespace zendry
