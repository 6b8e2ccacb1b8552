#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zendry::platform {

// How transfers are made. Only https is spoken, redirects included, with peer and host verification always on.
struct HttpsSettings {
    std::chrono::seconds connectTimeout{30};
    // A transfer slower than this many bytes per second for `lowSpeedTime` is abandoned as stalled.
    int64_t lowSpeedLimit = 1024;
    std::chrono::seconds lowSpeedTime{60};
    // A CA bundle in place of the system's, and "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries: for test
    // builds only, which compile them in.
    std::optional<std::filesystem::path> caFile;
    std::vector<std::string> connectTo;
};

// What kind of failure ended a transfer, for the caller to give its own sentence; `error` keeps libcurl's text
// for the log.
enum class HttpsFailure { none, prepare, tooLarge, notWritten, cancelled, stalled, network };

struct HttpsResult {
    bool ok = false;
    long status = 0;        // the HTTP status, 0 when no response came
    std::string error;      // a sentence when not ok
    HttpsFailure failure = HttpsFailure::none;
};

// One document posted to a receiver.
struct HttpsPost {
    std::string url;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    std::string userAgent;
    std::chrono::milliseconds timeout{20000};  // the whole exchange
};

// Blocking transfers through libcurl; call from a worker thread.
class HttpsClient {
public:
    explicit HttpsClient(HttpsSettings settings = {});

    // Fetches a body of at most `maxBytes` into `body`; a larger body fails.
    HttpsResult get(const std::string& url, int64_t maxBytes, std::string& body,
                    const std::atomic<bool>* cancel = nullptr) const;

    // Streams a body of at most `maxBytes` into the open file `fd`, reporting each arriving chunk's length.
    // `cancel`, when set, ends the transfer at the next chunk.
    HttpsResult download(const std::string& url, int64_t maxBytes, int fd,
                         const std::function<void(int64_t)>& received, const std::atomic<bool>* cancel) const;

    // Posts the document and reports the reply's status (`ok` when any reply came, whatever its status). The reply's
    // body is not read, and a redirect is a reply like any other: it is never followed, so a report sent elsewhere
    // is never taken for one that arrived.
    HttpsResult post(const HttpsPost& request) const;

private:
    HttpsResult perform(const std::string& url, int64_t maxBytes,
                        const std::function<bool(const char*, size_t)>& sink, const std::atomic<bool>* cancel) const;

    HttpsSettings settings_;
};

}  // namespace zendry::platform
