/*
 * Splits a URL with libcurl's parser: one handle takes the whole text, then each part is read back
 * from it and copied into a string of its own. A part that libcurl does not return stays absent,
 * except scheme and path, which become empty strings.
 */
#include "platform/url/UrlComponents.hpp"

#include <curl/curl.h>
#include <memory>

namespace zendry::platform {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// libcurl allocates the text, so it is copied and then given back with curl_free. Flags of 0 ask
// for no decoding and no default port: an https URL without a port yields none, not "443".
std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

}  // namespace

std::optional<UrlComponents> UrlComponents::parse(const std::string& text) {
    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    // Any scheme is parsed; the path is kept as written so that "/a/../appcast.xml" is not folded.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) !=
        CURLUE_OK)
        return std::nullopt;
    UrlComponents c;
    c.scheme = part(handle.get(), CURLUPART_SCHEME).value_or("");
    c.user = part(handle.get(), CURLUPART_USER);
    c.password = part(handle.get(), CURLUPART_PASSWORD);
    c.host = part(handle.get(), CURLUPART_HOST);
    c.port = part(handle.get(), CURLUPART_PORT);
    c.path = part(handle.get(), CURLUPART_PATH).value_or("");
    c.query = part(handle.get(), CURLUPART_QUERY);
    c.fragment = part(handle.get(), CURLUPART_FRAGMENT);
    return c;
}

}  // namespace zendry::platform
