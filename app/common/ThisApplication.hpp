#pragma once

#include "core/presentation/ApplicationInfo.hpp"
#include "platform/net/HttpsClient.hpp"

namespace zendry {

// This build's own facts: the display version and build number from the build.json of its own tree (stamped by
// the release tool, signed with the rest of an update), else the ones compiled in ("dev" and "0" when the build gave
// none); the update feed, the update key and the test flag compiled in (none unless the build set them).
const ApplicationInfo& thisApplication();

// How this build makes its transfers: a test build alone compiles in a CA file and connect-to entries that send
// its test host to a loopback server. Only a test build (the flag compiled in) also takes its test feed, key, CA
// and connect-to entry from ZENDRY_TEST_UPDATE_FEED, _KEY, _CA and _CONNECT_TO; any other build never reads them.
platform::HttpsSettings thisApplicationTransfers();

}  // namespace zendry
