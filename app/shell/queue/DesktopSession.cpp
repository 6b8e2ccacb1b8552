#include "app/shell/queue/DesktopSession.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/process/FileDescriptor.hpp"

namespace zendry::desktopsession {

namespace {

// The inhibitor's descriptor arrives with logind's answer, after the token was handed out: asking
// never waits on the main thread. Whichever comes last of the answer and the end closes it.
struct Inhibitor {
    std::mutex lock;
    std::optional<platform::FileDescriptor> descriptor;
};

}  // namespace

WorkActivity::Token inhibitIdle(const std::string& reason) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return {};
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QStringLiteral("idle:sleep") << QStringLiteral("Zendry") << QString::fromStdString(reason)
         << QStringLiteral("block");
    auto inhibitor = std::make_shared<Inhibitor>();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    std::weak_ptr<Inhibitor> held = inhibitor;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [held](QDBusPendingCallWatcher* finished) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        finished->deleteLater();
        auto inhibitor = held.lock();
        if (!inhibitor || reply.isError() || !reply.value().isValid()) return;
        std::lock_guard guard(inhibitor->lock);
        // QDBusUnixFileDescriptor closes its own copy; this one lives as long as the activity.
        inhibitor->descriptor.emplace(::dup(reply.value().fileDescriptor()));
    });
    return inhibitor;
}

void endInhibitor(WorkActivity::Token token) {
    if (auto* held = std::any_cast<std::shared_ptr<Inhibitor>>(&token)) {
        std::lock_guard guard((*held)->lock);
        (*held)->descriptor.reset();
    }
}

void reveal(const std::filesystem::path& file, std::function<void(const std::filesystem::path& folder)> orElse,
            QDBusConnection bus) {
    const std::filesystem::path folder = file.parent_path();
    if (!bus.isConnected()) {
        if (orElse) orElse(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded)}
         << QString();
    // Asked without waiting: the answer, or its absence, comes back through the event loop.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [folder, orElse = std::move(orElse)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError() && orElse) orElse(folder);
                     });
}

}  // namespace zendry::desktopsession
