#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zendry {

// One update offered by the feed: an RSS item's enclosure with our namespace's attributes.
struct AppcastItem {
    std::string url;             // https only
    int64_t length = 0;          // the archive's exact size in bytes
    std::string build;           // decimal digits
    std::string displayVersion;  // shown to people
    std::string signature;       // base64 Ed25519 over the archive

    bool operator==(const AppcastItem&) const = default;
};

namespace appcast {

inline constexpr const char* kNamespace = "https://zendry.app/xml/updates";
inline constexpr int64_t maxFeedBytes = 1024 * 1024;
// The most an update archive may announce, and so the most that is ever downloaded.
inline constexpr int64_t maxArchiveBytes = 1000 * 1000 * 1000;

// The well-formed items of an RSS feed (no DTD is read); items missing an attribute, with a length that is
// not a positive number, a build that is not digits or an address that is not https are left out. Throws
// ZendryError when the text is not a feed.
std::vector<AppcastItem> parse(const QByteArray& xml);

// The item with the highest build above `ourBuild`, if any; the `skipped` build (one rolled back) is passed over.
std::optional<AppcastItem> newest(const std::vector<AppcastItem>& items, int64_t ourBuild,
                                  std::optional<int64_t> skipped = std::nullopt);

}  // namespace appcast
}  // namespace zendry
