/*
 * Reads two desktop settings once at construction, then follows them through the portal's
 * SettingChanged signal. The colour scheme is stored in appcolors, where the colour functions look
 * it up at each call, while the motion switch stays in this object. Both the blocking reads and
 * the signal pass their values through the same unwrapping, so either form of answer is
 * understood. Later changes emit changed(); the first reads emit nothing, so a new user of the
 * object asks reduceMotion() directly.
 */
#include "app/shell/Appearance.hpp"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEvent>
#include <QWidget>

#include "app/shell/AppColors.hpp"

namespace zendry {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceSpace = QStringLiteral("org.freedesktop.appearance");
const QString interfaceSpace = QStringLiteral("org.gnome.desktop.interface");

}  // namespace

QVariant Appearance::unwrapped(QVariant value) {
    // Read answers a variant in a variant; SettingChanged gives one level.
    for (int depth = 0; depth < 3; ++depth) {
        // The exact type is tested as well, so that only a real D-Bus variant is opened and not a
        // value that could merely be converted to one. For Read's answer of a variant in a variant
        // holding 1, two passes peel the layers and the third meets the plain number and stops.
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            // A value Qt has not decoded yet comes as a QDBusArgument and has to be streamed out.
            QDBusVariant inner;
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

// One short call at start-up; no introspection, so a desktop without the portal costs at most the timeout.
std::optional<QVariant> Appearance::readSetting(const QString& space, const QString& key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << space << key;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    // A timeout or a missing service comes back as an error message, so both end here as none.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().front();
}

std::optional<int> Appearance::colorSchemeFrom(const QVariant& value) {
    const QVariant plain = unwrapped(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    // Text that is not a number gives none, which clears the stored scheme and leaves the choice
    // to the palette.
    if (!ok) return std::nullopt;
    return static_cast<int>(scheme);
}

std::optional<bool> Appearance::booleanFrom(const QVariant& value) {
    const QVariant plain = unwrapped(value);
    // No conversion is tried: a number or a string gives none, not a guess at true or false.
    if (plain.userType() != QMetaType::Bool) return std::nullopt;
    return plain.toBool();
}

Appearance::Appearance(QObject* parent) : QObject(parent) {
    if (auto scheme = readSetting(appearanceSpace, QStringLiteral("color-scheme")))
        appcolors::setPortalColorScheme(colorSchemeFrom(*scheme));
    // The comparison below is with an optional: false turns reduced motion on, while true and none
    // both leave it off.
    if (auto animations = readSetting(interfaceSpace, QStringLiteral("enable-animations")))
        reduceMotion_ = booleanFrom(*animations) == false;
    QDBusConnection::sessionBus().connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                                          this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    if (qApp) qApp->installEventFilter(this);
}

void Appearance::settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
    if (space == appearanceSpace && key == QLatin1String("color-scheme")) {
        // Wrapped again into a QVariant so that it takes the same path as an answer from Read.
        appcolors::setPortalColorScheme(colorSchemeFrom(QVariant::fromValue(value)));
        repaintAll();
    } else if (space == interfaceSpace && key == QLatin1String("enable-animations")) {
        reduceMotion_ = booleanFrom(QVariant::fromValue(value)) == false;
        emit changed();
    }
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees the events of other objects too, hence the test of
    // the receiver.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) repaintAll();
    return QObject::eventFilter(watched, event);
}

void Appearance::repaintAll() {
    // Listeners hear of the change first; update() only schedules a paint, so they can adjust
    // before the windows are drawn.
    emit changed();
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->update();
}

}  // namespace zendry
