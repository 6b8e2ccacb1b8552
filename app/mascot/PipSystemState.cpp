#include "app/mascot/PipSystemState.hpp"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>

#include "app/shell/Appearance.hpp"

namespace zendry {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString powerMonitor = QStringLiteral("org.freedesktop.portal.PowerProfileMonitor");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString profilesService = QStringLiteral("net.hadess.PowerProfiles");
const QString profilesPath = QStringLiteral("/net/hadess/PowerProfiles");

constexpr int replyTimeout = 500;  // ms; a missing service must not hold up the window

std::optional<QVariant> busProperty(QDBusConnection bus, const QString& service, const QString& path,
                                 const QString& interface, const QString& name) {
    auto call = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, replyTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    QVariant value = reply.arguments().first();
    if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

// The desktop asks for reduced motion: GNOME turns animations off, KDE sets the duration factor to 0.
std::optional<bool> reducedFrom(const QString& key, const QVariant& value) {
    if (key == QLatin1String("enable-animations")) {
        const auto on = Appearance::booleanFrom(value);
        return on ? std::optional(!*on) : std::nullopt;
    }
    bool ok = false;
    const double factor = Appearance::unwrapped(value).toDouble(&ok);
    return ok ? std::optional(factor == 0) : std::nullopt;
}

}  // namespace

std::unique_ptr<PipSystemState> PipSystemState::fromDesktop() {
    auto state = std::make_unique<PipSystemState>();
    auto* raw = state.get();
    state->appActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, raw,
                     [raw](Qt::ApplicationState s) { raw->setAppActive(s == Qt::ApplicationActive); });
    state->readPower();
    if (auto v = Appearance::readSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")))
        state->reduceMotion_ = reducedFrom(QStringLiteral("enable-animations"), *v).value_or(false);
    else if (auto f = Appearance::readSetting(QStringLiteral("org.kde.kdeglobals.KDE"), QStringLiteral("AnimationDurationFactor")))
        state->reduceMotion_ = reducedFrom(QStringLiteral("AnimationDurationFactor"), *f).value_or(false);

    auto session = QDBusConnection::sessionBus();
    session.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), raw,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
    session.connect(portalService, portalPath, propertiesInterface, QStringLiteral("PropertiesChanged"), raw,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QDBusConnection::systemBus().connect(profilesService, profilesPath, propertiesInterface,
                                         QStringLiteral("PropertiesChanged"), raw,
                                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    return state;
}

void PipSystemState::readPower() {
    if (auto saver = busProperty(QDBusConnection::sessionBus(), portalService, portalPath, powerMonitor, QStringLiteral("power-saver-enabled"))) {
        setLowPower(saver->toBool());
        return;
    }
    if (auto profile = busProperty(QDBusConnection::systemBus(), profilesService, profilesPath, profilesService, QStringLiteral("ActiveProfile"))) {
        setLowPower(profile->toString() == QLatin1String("power-saver"));
        return;
    }
    setLowPower(false);
}

void PipSystemState::settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
    const bool gnome = space == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations");
    const bool kde = space == QLatin1String("org.kde.kdeglobals.KDE") && key == QLatin1String("AnimationDurationFactor");
    if (!gnome && !kde) return;
    if (auto reduced = reducedFrom(key, value.variant())) setReduceMotion(*reduced);
}

void PipSystemState::propertiesChanged(const QString& interface, const QVariantMap&, const QStringList&) {
    if (interface == powerMonitor || interface == profilesService) readPower();
}

void PipSystemState::setLowPower(bool on) {
    if (on == lowPower_) return;
    lowPower_ = on;
    emit changed();
}

void PipSystemState::setReduceMotion(bool on) {
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit changed();
}

void PipSystemState::setAppActive(bool active) {
    if (active == appActive_) return;
    appActive_ = active;
    emit changed();
    if (active) emit activated();
}

}  // namespace zendry
