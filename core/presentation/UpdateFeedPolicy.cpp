/*
 * Decides which feed address the updater may use: the given address must pass every test for its
 * kind of build, and one failed test yields none.
 */
#include "core/presentation/UpdateFeedPolicy.hpp"

#include "core/files/PathName.hpp"
#include "core/presentation/ProductAddresses.hpp"
#include "platform/url/UrlComponents.hpp"

namespace zendry::updatefeedpolicy {

const std::string& production() {
    static const std::string feed = std::string(productaddresses::downloadOrigin) + "/appcast.xml";
    return feed;
}

std::optional<std::string> resolve(const std::optional<std::string>& feedURL, bool testBootstrap) {
    if (!feedURL) return std::nullopt;
    if (!testBootstrap) {
        // The texts must be identical, so even a different letter case gives none.
        if (*feedURL == production()) return production();
        return std::nullopt;
    }
    const std::string& text = *feedURL;
    // The parser lower-cases the scheme and may drop an empty query or fragment, so the text itself is checked too.
    if (!text.starts_with("https:") || text.find_first_of("?#") != std::string::npos) return std::nullopt;
    const auto parts = platform::UrlComponents::parse(text);
    if (!parts || parts->scheme != "https") return std::nullopt;
    if (!parts->host || parts->host->find('.') == std::string::npos) return std::nullopt;
    // The production host is parsed once and kept. Host names ignore case, so both sides are
    // lower-cased; otherwise capitals would make the production host pass as another one.
    static const std::string productionHost = asciiLower(platform::UrlComponents::parse(production())->host.value());
    if (asciiLower(*parts->host) == productionHost) return std::nullopt;
    if (parts->user || parts->password || parts->query || parts->fragment) return std::nullopt;
    if (parts->port && *parts->port != "443") return std::nullopt;
    // Folders before the file name are allowed, as in "/beta/appcast.xml".
    if (!parts->path.ends_with("/appcast.xml")) return std::nullopt;
    return text;
}

}  // namespace zendry::updatefeedpolicy
