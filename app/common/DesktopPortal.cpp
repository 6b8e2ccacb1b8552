/*
 * Asks D-Bus services for settings and properties without blocking and hands back plain values.
 * The two read functions only build a call; ask() sends it and turns a missing bus, an error, a
 * timeout or an empty reply into the same empty answer. Changes that followSettings() delivers go
 * straight to the receiver's slot still wrapped, so the receiver unwraps them itself.
 */
#include "app/common/DesktopPortal.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace zendry::desktopportal {

namespace {

constexpr int replyTimeout = 500;  // ms; a portal slower than this is treated as absent

void ask(const QDBusConnection& bus, const QDBusMessage& call, QObject* context, Answer answer) {
    if (!bus.isConnected()) {
        // No bus at all: the same answer, still after the caller has finished setting up.
        QMetaObject::invokeMethod(context, [answer = std::move(answer)] { answer(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // The watcher is the context's child and the connection names the context as receiver, so
    // destroying the context drops a pending answer.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, replyTimeout), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         // Deleted later, since the watcher is still emitting the signal that runs
                         // this.
                         finished->deleteLater();
                         const QDBusMessage reply = finished->reply();
                         // A timeout arrives as an error message, so this test covers it as well.
                         if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                             return answer(std::nullopt);
                         answer(unwrapped(reply.arguments().front()));
                     });
}

}  // namespace

// Each turn takes off one layer and a plain value ends the loop. A number inside two variants
// needs two turns, and the third finds nothing to take off.
QVariant unwrapped(QVariant value) {
    // Read answers a variant in a variant; SettingChanged gives one level.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            // A QDBusArgument is still in its marshalled form; streaming it out yields the variant
            // inside.
            QDBusVariant inner;
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

std::optional<bool> booleanFrom(const QVariant& value) {
    const QVariant plain = unwrapped(value);
    // The type must be exactly bool: toBool() would also convert numbers and strings, and a wrong
    // type should count as unknown.
    if (plain.userType() != QMetaType::Bool) return std::nullopt;
    return plain.toBool();
}

void readSetting(const QDBusConnection& bus, const QString& space, const QString& key, QObject* context, Answer answer) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, settingsInterface, QStringLiteral("Read"));
    call << space << key;
    ask(bus, call, context, std::move(answer));
}

void readProperty(const QDBusConnection& bus, const QString& busName, const QString& objectPath,
                  const QString& interface, const QString& name, QObject* context, Answer answer) {
    QDBusMessage call = QDBusMessage::createMethodCall(busName, objectPath, propertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    ask(bus, call, context, std::move(answer));
}

// The slot is the text made by SLOT(), matched by name and signature at run time, so a mismatch is
// not caught when compiling.
void followSettings(QDBusConnection bus, QObject* receiver, const char* slot) {
    bus.connect(service, path, settingsInterface, QStringLiteral("SettingChanged"), receiver, slot);
}

}  // namespace zendry::desktopportal
