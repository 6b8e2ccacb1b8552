/*
 * Carries one feedback report from the caller to the receiver and its answer back. `send` packs
 * the report into a post, runs it on a pool thread and has a watcher pass the result through
 * `replyOf` to the caller's callback. The worker owns copies of the post and the settings, so
 * nothing it uses depends on the caller's `sending` after `send` returns.
 */
#include "app/feedback/FeedbackTransfer.hpp"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "app/common/ThisApplication.hpp"
#include "core/presentation/FeedbackDraft.hpp"

namespace zendry {

FeedbackSending FeedbackSending::application() {
    return FeedbackSending{FeedbackDraft::endpoint(), thisApplicationTransfers(), std::chrono::seconds(20)};
}

namespace feedbacktransfer {

FeedbackReply replyOf(const platform::HttpsResult& result) {
    // A failed transfer or status 0 holds no answer to judge, so this comes before the range test.
    // Otherwise 204 gives accepted, while 302 and 500 give refused.
    if (!result.ok || result.status == 0) return FeedbackReply::unreachable;
    return result.status >= 200 && result.status <= 299 ? FeedbackReply::accepted : FeedbackReply::refused;
}

void send(const FeedbackSending& sending, std::string body, std::string userAgent, QObject* receiver,
          std::function<void(FeedbackReply)> delivered) {
    platform::HttpsPost post;
    post.url = sending.endpoint;
    post.body = std::move(body);
    post.headers = {"Content-Type: application/json"};
    post.userAgent = std::move(userAgent);
    post.timeout = sending.timeout;
    const platform::HttpsSettings https = sending.https;
    QFuture<platform::HttpsResult> transfer =
        QtConcurrent::run([post = std::move(post), https] { return platform::HttpsClient(https).post(post); });
    // The watcher goes with the receiver, and with it the delivery: a late reply finds nobody and is dropped.
    auto* watcher = new QFutureWatcher<platform::HttpsResult>(receiver);
    QObject::connect(watcher, &QFutureWatcher<platform::HttpsResult>::finished, receiver,
                     [watcher, delivered = std::move(delivered)] {
                         // Deletion waits for the event loop, so the watcher's result can still be
                         // read on the next line.
                         watcher->deleteLater();
                         if (delivered) delivered(replyOf(watcher->result()));
                     });
    // Set only after the connection is made, or a transfer that ends at once could finish unheard.
    watcher->setFuture(transfer);
}

}  // namespace feedbacktransfer
}  // namespace zendry
