/*
 * Keeps the application's palette and the reduced-motion flag in step with the desktop. The
 * constructor saves the palette it finds, applies its own, asks for both settings and subscribes
 * to their changes; late replies and change signals end in the same two setters. The palette is
 * computed from the saved one each time, never from the one in force, so switching between dark
 * and light does not build up. An event filter on the application turns palette changes into
 * repaints.
 */
#include "app/common/Appearance.hpp"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "app/common/AppColors.hpp"
#include "app/common/DesktopPortal.hpp"

namespace zendry {

namespace {

const QString appearanceSpace = QStringLiteral("org.freedesktop.appearance");
const QString interfaceSpace = QStringLiteral("org.gnome.desktop.interface");

}  // namespace

// A value that does not convert to a number gives none, which setColorScheme takes as no
// preference known.
std::optional<int> Appearance::colorSchemeFrom(const QVariant& value) {
    const QVariant plain = desktopportal::unwrapped(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    if (!ok) return std::nullopt;
    return static_cast<int>(scheme);
}

Appearance::Appearance(QObject* parent, QDBusConnection bus) : QObject(parent) {
    // Without an application system_ stays empty, and applyPalette() and the destructor then do
    // nothing.
    if (qApp) {
        system_ = QApplication::palette();
        applyPalette();
    }
    desktopportal::readSetting(bus, appearanceSpace, QStringLiteral("color-scheme"), this,
                               [this](const std::optional<QVariant>& scheme) {
                                   // No answer leaves the scheme as it is, while an answer that is
                                   // no number clears it.
                                   if (!scheme) return;
                                   setColorScheme(colorSchemeFrom(*scheme));
                               });
    desktopportal::readSetting(bus, interfaceSpace, QStringLiteral("enable-animations"), this,
                               [this](const std::optional<QVariant>& animations) {
                                   if (animations) setReduceMotion(desktopportal::booleanFrom(*animations));
                               });
    // The slot's QDBusVariant must be a known type by name before the connection reads the slot's
    // signature, or no change is ever delivered to it.
    qRegisterMetaType<QDBusVariant>();
    desktopportal::followSettings(bus, this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    if (qApp) qApp->installEventFilter(this);
}

void Appearance::settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
    // The signal reports changes of other settings too, so both the namespace and the key have to
    // match.
    if (space == appearanceSpace && key == QLatin1String("color-scheme")) {
        setColorScheme(colorSchemeFrom(QVariant::fromValue(value)));
    } else if (space == interfaceSpace && key == QLatin1String("enable-animations")) {
        setReduceMotion(desktopportal::booleanFrom(QVariant::fromValue(value)));
    }
}

Appearance::~Appearance() {
    if (system_) QApplication::setPalette(*system_);
}

void Appearance::setColorScheme(std::optional<int> scheme) {
    // Stored first, because applyPalette() and the colours resolved during the repaint read it
    // back.
    appcolors::setPortalColorScheme(scheme);
    applyPalette();
    repaintAll();
}

void Appearance::applyPalette() {
    if (!system_) return;
    // Every window, sheet and dialog takes the application's palette; setting it repaints them all.
    QApplication::setPalette(appcolors::palette(*system_, appcolors::portalColorScheme()));
}

void Appearance::setReduceMotion(std::optional<bool> animations) {
    // True only for an optional that holds false; an unknown setting leaves motion on.
    reduceMotion_ = animations == false;
    emit changed();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application sees the events of every object in it, hence the test of
    // `watched`.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) repaintAll();
    return QObject::eventFilter(watched, event);
}

void Appearance::repaintAll() {
    emit changed();
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->update();
}

}  // namespace zendry
