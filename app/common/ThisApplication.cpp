#include "app/common/ThisApplication.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/files/RuleFile.hpp"

namespace zendry {

namespace {

std::optional<std::string> given(const char* value) {
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

#if ZENDRY_UPDATE_TEST_BOOTSTRAP
// A test build alone takes its test feed, key, CA and connect-to entry from the environment, so that a test can
// serve it from a loopback server with a key and CA made for that run. Without the flag this is not compiled.
std::optional<std::string> testSetting(const char* name) { return given(std::getenv(name)); }
#endif

// The build's own facts file beside its resources, stamped by the release tool: {"version": …, "build": …}.
void readBuildFile(ApplicationInfo& info) {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    std::ifstream in(rulefile::resourcesFolder(program) / "build.json", std::ios::binary);
    if (!in) return;
    const auto facts = nlohmann::json::parse(in, nullptr, false);
    if (!facts.is_object() || !facts.contains("version") || !facts.contains("build")) return;
    if (!facts["version"].is_string() || !facts["build"].is_string()) return;
    const std::string version = facts["version"].get<std::string>();
    const std::string build = facts["build"].get<std::string>();
    if (version.empty() || !releasenote::buildNumber(build) || build.find_first_not_of("0123456789") != std::string::npos)
        return;
    info.version = version;
    info.build = build;
}

}  // namespace

const ApplicationInfo& thisApplication() {
    static const ApplicationInfo info = [] {
        ApplicationInfo made;
        made.version = std::string(ZENDRY_DISPLAY_VERSION).empty() ? "dev" : ZENDRY_DISPLAY_VERSION;
        made.build = std::string(ZENDRY_BUILD_NUMBER).empty() ? "0" : ZENDRY_BUILD_NUMBER;
        readBuildFile(made);
        made.updateFeed = given(ZENDRY_UPDATE_FEED);
        made.updatePublicKey = given(ZENDRY_UPDATE_PUBLIC_KEY);
        made.updateTestBootstrap = ZENDRY_UPDATE_TEST_BOOTSTRAP;
#if ZENDRY_UPDATE_TEST_BOOTSTRAP
        if (const auto feed = testSetting("ZENDRY_TEST_UPDATE_FEED")) made.updateFeed = feed;
        if (const auto key = testSetting("ZENDRY_TEST_UPDATE_KEY")) made.updatePublicKey = key;
#endif
        return made;
    }();
    return info;
}

platform::HttpsSettings thisApplicationTransfers() {
    platform::HttpsSettings settings;
    if (thisApplication().updateTestBootstrap) {
        if (const auto ca = given(ZENDRY_UPDATE_TEST_CA)) settings.caFile = *ca;
        if (const auto to = given(ZENDRY_UPDATE_TEST_CONNECT_TO)) settings.connectTo.push_back(*to);
#if ZENDRY_UPDATE_TEST_BOOTSTRAP
        if (const auto ca = testSetting("ZENDRY_TEST_UPDATE_CA")) settings.caFile = *ca;
        if (const auto to = testSetting("ZENDRY_TEST_UPDATE_CONNECT_TO")) settings.connectTo = {*to};
#endif
    }
    return settings;
}

}  // namespace zendry
