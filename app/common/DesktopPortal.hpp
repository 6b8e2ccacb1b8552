#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QObject;

namespace zendry::desktopportal {

// The desktop portal on the session bus, and the one interface every service has for its properties.
inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
inline const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A portal's answers come wrapped in D-Bus variants, once or twice; these read through the wrapping.
QVariant unwrapped(QVariant value);
std::optional<bool> booleanFrom(const QVariant& value);

// The value, or none when nothing answered in time (a missing service answers at once with an error).
using Answer = std::function<void(std::optional<QVariant>)>;

// Both ask without waiting: the window is built while the desktop thinks. `answer` runs later on the
// context's thread with the unwrapped value, and never once the context is gone.
void readSetting(const QDBusConnection& bus, const QString& space, const QString& key, QObject* context, Answer answer);
void readProperty(const QDBusConnection& bus, const QString& busName, const QString& objectPath,
                  const QString& interface, const QString& name, QObject* context, Answer answer);

// Delivers the portal's SettingChanged(QString space, QString key, QDBusVariant value) to the receiver's slot.
void followSettings(QDBusConnection bus, QObject* receiver, const char* slot);

}  // namespace zendry::desktopportal
