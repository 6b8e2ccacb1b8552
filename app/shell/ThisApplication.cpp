/*
 * Turns values compiled in as macros into one shared record of build facts and into the settings
 * for transfers. Empty strings count as not given. The transfer settings take the test flag from
 * that record, so the CA file and the connect-to entry are used only when it is set.
 */
#include "app/shell/ThisApplication.hpp"

#include <string>

namespace zendry {

namespace {

std::optional<std::string> given(const char* value) {
    return std::string(value).empty() ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

const ApplicationInfo& thisApplication() {
    // Made once, on the first call, so the returned reference stays valid for later callers.
    static const ApplicationInfo info = [] {
        ApplicationInfo made;
        made.version = std::string(ZENDRY_DISPLAY_VERSION).empty() ? "dev" : ZENDRY_DISPLAY_VERSION;
        made.build = std::string(ZENDRY_BUILD_NUMBER).empty() ? "0" : ZENDRY_BUILD_NUMBER;
        made.updateFeed = given(ZENDRY_UPDATE_FEED);
        made.updatePublicKey = given(ZENDRY_UPDATE_PUBLIC_KEY);
        made.updateTestBootstrap = ZENDRY_UPDATE_TEST_BOOTSTRAP;
        return made;
    }();
    return info;
}

platform::HttpsSettings thisApplicationTransfers() {
    platform::HttpsSettings settings;
    if (thisApplication().updateTestBootstrap) {
        if (const auto ca = given(ZENDRY_UPDATE_TEST_CA)) settings.caFile = *ca;
        if (const auto to = given(ZENDRY_UPDATE_TEST_CONNECT_TO)) settings.connectTo.push_back(*to);
    }
    return settings;
}

}  // namespace zendry
