#pragma once

#include <optional>
#include <string>

namespace zendry::platform {

// The parts of an absolute URL, as written (nothing decoded, the path not normalised). A part that the text
// does not hold is absent. The scheme comes back lower-cased.
struct UrlComponents {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // None when the text is not a well-formed absolute URL (white space, bad characters, a bad port...).
    static std::optional<UrlComponents> parse(const std::string& text);

    bool operator==(const UrlComponents&) const = default;
};

}  // namespace zendry::platform
