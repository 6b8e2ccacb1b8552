#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>

#include <map>
#include <utility>
#include <vector>

namespace zendry::bustest {

// A session bus of the test's own.
struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus() {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address, name); }
};

// A desktop service that answers the settings portal's Read and the properties' Get from a table, and an
// error for anything not in it. While held, it keeps every question unanswered until released, as a slow
// desktop does.
class DesktopService : public QDBusVirtualObject {
public:
    // (space or interface, key or property name) → value.
    std::map<std::pair<QString, QString>, QVariant> values;
    bool held = false;
    std::vector<QString> asked;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "Read" && message.member() != "Get") return false;
        asked.push_back(message.arguments().value(1).toString());
        pending_.emplace_back(message, connection);
        if (!held) release();
        return true;
    }
    void release() {
        held = false;
        for (auto& [message, connection] : std::exchange(pending_, {})) connection.send(answer(message));
    }

private:
    QDBusMessage answer(const QDBusMessage& message) const {
        const auto found = values.find({message.arguments().value(0).toString(), message.arguments().value(1).toString()});
        if (found == values.end()) return message.createErrorReply(QDBusError::UnknownProperty, "not here");
        // The portal's Read wraps its value twice, Get once.
        QVariant value = QVariant::fromValue(QDBusVariant(found->second));
        if (message.member() == "Read") value = QVariant::fromValue(QDBusVariant(value));
        return message.createReply(value);
    }
    std::vector<std::pair<QDBusMessage, QDBusConnection>> pending_;
};

}  // namespace zendry::bustest
