#include "app/shell/queue/DesktopSession.hpp"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QUrl>

#include <memory>

#include "platform/process/FileDescriptor.hpp"

namespace zendry::desktopsession {

WorkActivity::Token inhibitIdle(const std::string& reason) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return {};
    QDBusInterface login("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", bus);
    if (!login.isValid()) return {};
    QDBusReply<QDBusUnixFileDescriptor> reply =
        login.call("Inhibit", QStringLiteral("idle:sleep"), QStringLiteral("Zendry"), QString::fromStdString(reason),
                   QStringLiteral("block"));
    if (!reply.isValid() || !reply.value().isValid()) return {};
    // QDBusUnixFileDescriptor closes its own copy; ours stays open until the token goes.
    return std::make_shared<platform::FileDescriptor>(::dup(reply.value().fileDescriptor()));
}

void endInhibitor(WorkActivity::Token token) {
    if (auto* held = std::any_cast<std::shared_ptr<platform::FileDescriptor>>(&token)) held->reset();
}

void reveal(const std::filesystem::path& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusInterface manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", bus);
    if (!manager.isValid()) return;
    const QString url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    manager.asyncCall("ShowItems", QStringList{url}, QString());
}

}  // namespace zendry::desktopsession
