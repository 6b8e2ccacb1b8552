/*
 * Gathers power saving, reduced motion and activation into three flags and signals when one
 * changes. fromDesktop() asks for the current values and subscribes to changes; the answers arrive
 * in callbacks that end in the setters, which stay silent when the value is the same. A later
 * power signal leads to a new question, while a changed motion setting is taken from the signal
 * itself.
 */
#include "app/mascot/PipSystemState.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/common/DesktopPortal.hpp"

namespace zendry {

namespace {

const QString powerMonitor = QStringLiteral("org.freedesktop.portal.PowerProfileMonitor");
const QString profilesService = QStringLiteral("net.hadess.PowerProfiles");
const QString profilesPath = QStringLiteral("/net/hadess/PowerProfiles");

// Where the desktop says it wants reduced motion, in the order asked: GNOME turns animations off, KDE sets
// the duration factor to 0.
const std::pair<QString, QString> motionSettings[] = {
    {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")},
    {QStringLiteral("org.kde.kdeglobals.KDE"), QStringLiteral("AnimationDurationFactor")},
};

// The two settings speak in opposite ways: enable-animations false means reduced, and so does a
// duration factor of 0, while 0.5 means not reduced. A value that cannot be read as its type gives
// nullopt, and the caller decides what that means.
std::optional<bool> reducedFrom(const QString& key, const QVariant& value) {
    if (key == QLatin1String("enable-animations")) {
        const auto on = desktopportal::booleanFrom(value);
        return on ? std::optional(!*on) : std::nullopt;
    }
    bool ok = false;
    const double factor = desktopportal::unwrapped(value).toDouble(&ok);
    return ok ? std::optional(factor == 0) : std::nullopt;
}

}  // namespace

std::unique_ptr<PipSystemState> PipSystemState::fromDesktop(QDBusConnection session, QDBusConnection system) {
    auto state = std::make_unique<PipSystemState>();
    auto* raw = state.get();
    state->session_ = session;
    state->system_ = system;
    state->appActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, raw,
                     [raw](Qt::ApplicationState s) { raw->setAppActive(s == Qt::ApplicationActive); });
    state->readPower();
    state->readMotion(0);

    desktopportal::followSettings(session, raw, SLOT(settingChanged(QString, QString, QDBusVariant)));
    session.connect(desktopportal::service, desktopportal::path, desktopportal::propertiesInterface,
                    QStringLiteral("PropertiesChanged"), raw, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    system.connect(profilesService, profilesPath, desktopportal::propertiesInterface, QStringLiteral("PropertiesChanged"),
                   raw, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    return state;
}

// The portal first, else the daemon on the system bus, else no power saving.
void PipSystemState::readPower() {
    // Each question takes a number that both of its callbacks compare. With questions 1 and 2 in
    // flight, powerAsked_ is 2 and an answer to 1 is dropped, so a late answer cannot overwrite a
    // newer one.
    const int asked = ++powerAsked_;
    desktopportal::readProperty(
        session_, desktopportal::service, desktopportal::path, powerMonitor, QStringLiteral("power-saver-enabled"), this,
        [this, asked](const std::optional<QVariant>& saver) {
            if (asked != powerAsked_) return;
            if (saver) return setLowPower(saver->toBool());
            desktopportal::readProperty(system_, profilesService, profilesPath, profilesService,
                                        QStringLiteral("ActiveProfile"), this,
                                        [this, asked](const std::optional<QVariant>& profile) {
                                            if (asked != powerAsked_) return;
                                            // No answer from the daemon gives false, as does a
                                            // profile other than power-saver.
                                            setLowPower(profile && profile->toString() == QLatin1String("power-saver"));
                                        });
        });
}

// The first desktop that answers decides; a desktop that answers neither leaves motion on.
void PipSystemState::readMotion(size_t source) {
    if (source >= std::size(motionSettings)) return;
    const auto& [space, key] = motionSettings[source];
    desktopportal::readSetting(session_, space, key, this, [this, source, key](const std::optional<QVariant>& value) {
        if (motionHeard_) return;
        if (!value) return readMotion(source + 1);
        // An answer that cannot be read still ends the search and counts as motion on.
        setReduceMotion(reducedFrom(key, *value).value_or(false));
    });
}

void PipSystemState::settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
    const auto known = [&](const std::pair<QString, QString>& setting) { return setting == std::pair(space, key); };
    if (std::none_of(std::begin(motionSettings), std::end(motionSettings), known)) return;
    motionHeard_ = true;
    // An unreadable change keeps the flag as it was, unlike in the first read.
    if (auto reduced = reducedFrom(key, value.variant())) setReduceMotion(*reduced);
}

void PipSystemState::propertiesChanged(const QString& interface, const QVariantMap&, const QStringList&) {
    // The signal's own values are not used: its interface name leads to a fresh read, so the
    // portal keeps its place before the daemon even when the daemon sent the signal.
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
    // Comes after the flag is set and changed() is sent, so a listener here already finds
    // appActive() true.
    if (active) emit activated();
}

}  // namespace zendry
