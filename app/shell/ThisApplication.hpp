#pragma once

#include "core/presentation/ApplicationInfo.hpp"
#include "platform/net/HttpsClient.hpp"

namespace zendry {

// This build's own facts, compiled in: the display version ("dev" when the build gave none), the build
// number ("0" when none), the update feed, the update key and the test flag (none unless the build set them).
const ApplicationInfo& thisApplication();

// How this build makes its transfers: a test build alone compiles in a CA file and connect-to entries that send
// its test host to a loopback server; never taken from the environment.
platform::HttpsSettings thisApplicationTransfers();

}  // namespace zendry
