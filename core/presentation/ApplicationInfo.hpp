#pragma once

#include "core/presentation/ReleaseNote.hpp"
#include "core/presentation/UpdateFeedPolicy.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zendry {

// What the application knows of itself. The update feed and key are compiled in, never read from a file the user
// can edit or from the environment, so nobody can point the update feed elsewhere (a test build alone takes test
// values); the version and build come with the build's own tree.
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
