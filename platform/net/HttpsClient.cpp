/*
 * Runs blocking https transfers on libcurl. get() and download() differ in the sink they hand to
 * perform(), which feeds it chunk by chunk, stops at the size limit, on a failing sink or on the
 * cancel flag, and sorts the outcome into a failure kind. post() has its own path, because there
 * any reply counts as success and the body is dropped. Each call creates and frees its own curl
 * handle and reads the client's settings without changing them.
 */
#include "platform/net/HttpsClient.hpp"

#include "platform/process/NewFile.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace zendry::platform {

namespace {

// State shared between perform() and its two callbacks. libcurl reports a refused chunk merely as
// a write error, so the flags record the actual reason. perform() fills the fields by position, so
// their order matters.
struct Transfer {
    const std::function<bool(const char*, size_t)>* sink;
    int64_t maxBytes;
    int64_t total = 0;
    bool tooLarge = false;
    bool sinkFailed = false;
    const std::atomic<bool>* cancel;
};

// Returning a count other than the one received makes libcurl end the transfer.
size_t writeChunk(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (transfer->cancel && transfer->cancel->load()) return 0;
    // Tested before the sink runs, so the sink never gets more than the limit. With a limit of
    // 1000 and 900 received, a chunk of 200 is refused whole, while one of 100 still passes.
    if (transfer->total + static_cast<int64_t>(n) > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->total += static_cast<int64_t>(n);
    if (!(*transfer->sink)(data, n)) {
        transfer->sinkFailed = true;
        return 0;
    }
    return n;
}

// libcurl calls this also while no data arrives, so a cancel takes effect on a silent connection,
// where writeChunk would not run. A nonzero result aborts the transfer.
int progressCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->cancel && transfer->cancel->load() ? 1 : 0;
}

// The reply's body is not wanted: the first chunk of it ends the transfer.
size_t stopAtBody(char*, size_t, size_t, void* user) {
    *static_cast<bool*>(user) = true;
    return 0;
}

using SlistHandle = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// What every transfer shares: https only, peer and host verified, no signals, the test build's CA file and
// connect-to entries. The entries' list must outlive the transfer.
SlistHandle shareSettings(CURL* h, const HttpsSettings& settings, char* errorText) {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this, libcurl may use signals for timeouts in name lookup, which is unsafe in a
    // program with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    if (settings.caFile) curl_easy_setopt(h, CURLOPT_CAINFO, settings.caFile->c_str());
    SlistHandle connectTo(nullptr, &curl_slist_free_all);
    for (const auto& entry : settings.connectTo) connectTo.reset(curl_slist_append(connectTo.release(), entry.c_str()));
    if (connectTo) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.get());
    return connectTo;
}

// Global set-up has to come before the first handle and must not run twice at once, as clients may
// be constructed on different threads.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpsClient::HttpsClient(HttpsSettings settings) : settings_(std::move(settings)) { initialiseOnce(); }

HttpsResult HttpsClient::perform(const std::string& url, int64_t maxBytes,
                                 const std::function<bool(const char*, size_t)>& sink,
                                 const std::atomic<bool>* cancel) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return {false, 0, "The download could not be prepared.", HttpsFailure::prepare};
    Transfer transfer{&sink, maxBytes, 0, false, false, cancel};
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const SlistHandle connectTo = shareSettings(h, settings_, errorText);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // A status of 400 or above ends the transfer as a failure, so a server's error page does not
    // reach the sink as if it were the content.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connectTimeout.count()));
    // There is no limit on the total time, so a long download may go on as long as it keeps up
    // this speed.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings_.lowSpeedLimit));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.lowSpeedTime.count()));
    // Refuses early when the server announces a length over the limit; writeChunk catches replies
    // that announce none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeChunk);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Progress reports are off by default, and progressCheck would then not be called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progressCheck);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Zendry");

    const CURLcode code = curl_easy_perform(h);
    HttpsResult result;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    // Success is tested before the cancel flag, so a cancel that comes after the last byte does
    // not spoil a finished transfer.
    if (code == CURLE_OK) {
        result.ok = true;
        return result;
    }
    // The recorded reasons come first, since a refused chunk would otherwise fall through to the
    // general network failure.
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = "The download is larger than allowed.";
        result.failure = HttpsFailure::tooLarge;
    } else if (transfer.sinkFailed) {
        result.error = "The download could not be written to disk.";
        result.failure = HttpsFailure::notWritten;
    } else if (cancel && cancel->load()) {
        result.error = "The download was cancelled.";
        result.failure = HttpsFailure::cancelled;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        result.error = "The download stalled.";
        result.failure = HttpsFailure::stalled;
    } else {
        result.error = std::string("The download failed: ") + (errorText[0] ? errorText : curl_easy_strerror(code));
        result.failure = HttpsFailure::network;
    }
    return result;
}

HttpsResult HttpsClient::post(const HttpsPost& request) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return {false, 0, "The request could not be prepared."};
    char errorText[CURL_ERROR_SIZE] = {};
    bool bodyArrived = false;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    const SlistHandle connectTo = shareSettings(h, settings_, errorText);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so the request must stay alive until the transfer ends. The
    // explicit size lets the body contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &stopAtBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &bodyArrived);
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
    SlistHandle headers(nullptr, &curl_slist_free_all);
    for (const auto& header : request.headers) headers.reset(curl_slist_append(headers.release(), header.c_str()));
    // The whole document goes at once, without waiting for a "100 Continue" that a receiver may never send.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(h);
    HttpsResult result;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    // A reply with a body ends in the write error that stopAtBody provokes, one without a body in
    // CURLE_OK. A 500 with an error page is therefore ok with status 500, and an empty 204 is ok
    // too.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && bodyArrived && result.status != 0)) {
        result.ok = true;
        return result;
    }
    // A status may already have come in before the failure, for instance when the time ran out
    // later; it is cleared so that a nonzero status goes with an ok result.
    result.status = 0;
    if (code == CURLE_OPERATION_TIMEDOUT)
        result.error = "The request timed out.";
    else
        result.error = std::string("The request failed: ") + (errorText[0] ? errorText : curl_easy_strerror(code));
    return result;
}

HttpsResult HttpsClient::get(const std::string& url, int64_t maxBytes, std::string& body,
                             const std::atomic<bool>* cancel) const {
    // Cleared at the start only, so after a failed transfer `body` holds whatever part had
    // arrived.
    body.clear();
    return perform(url, maxBytes, [&body](const char* data, size_t n) {
        body.append(data, n);
        return true;
    }, cancel);
}

HttpsResult HttpsClient::download(const std::string& url, int64_t maxBytes, int fd,
                                  const std::function<void(int64_t)>& received,
                                  const std::atomic<bool>* cancel) const {
    return perform(url, maxBytes, [fd, &received](const char* data, size_t n) {
        // The chunk is reported only after it is written. A failed transfer leaves the earlier
        // chunks in the file, and the descriptor stays open for the caller.
        if (!writeAll(fd, data, n)) return false;
        if (received) received(static_cast<int64_t>(n));
        return true;
    }, cancel);
}

}  // namespace zendry::platform
