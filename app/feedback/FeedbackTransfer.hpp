#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/net/HttpsClient.hpp"

class QObject;

namespace zendry {

// Where and how a report is sent.
struct FeedbackSending {
    std::string endpoint;
    platform::HttpsSettings https;
    std::chrono::milliseconds timeout{20000};  // the whole exchange

    // This build's: the product's receiver, its transfers' settings and 20 s.
    static FeedbackSending application();
};

// How the receiver answered: took the report (2xx), answered otherwise (a redirect included), or never answered.
enum class FeedbackReply { accepted, refused, unreachable };

namespace feedbacktransfer {

[[nodiscard]] FeedbackReply replyOf(const platform::HttpsResult& result);

// Posts the report as JSON on a worker thread. The transfer holds everything it needs and runs to its end whatever
// happens to the sheet; its reply reaches `delivered`, on the main thread, only while `receiver` still lives.
void send(const FeedbackSending& sending, std::string body, std::string userAgent, QObject* receiver,
          std::function<void(FeedbackReply)> delivered);

}  // namespace feedbacktransfer
}  // namespace zendry
