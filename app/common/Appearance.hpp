#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QVariant>

#include <optional>

namespace zendry {

// Follows the desktop's appearance through the settings portal (org.freedesktop.portal.Settings):
// the colour scheme for the dark colours and the animation switch for reduced motion. On a change of
// either, or of the application's palette, every window repaints. The first answers come after the
// window is built, as changes do.
class Appearance : public QObject {
    Q_OBJECT

public:
    explicit Appearance(QObject* parent = nullptr, QDBusConnection bus = QDBusConnection::sessionBus());
    // Gives the application back the palette it had.
    ~Appearance() override;

    // True when the desktop turned its animations off.
    bool reduceMotion() const { return reduceMotion_; }

    // The portal's colour scheme: 0 no preference, 1 dark, 2 light.
    static std::optional<int> colorSchemeFrom(const QVariant& value);
    // Takes a colour scheme as the portal gives it (none: no answer) and repaints everything in it.
    void setColorScheme(std::optional<int> scheme);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    void repaintAll();
    void applyPalette();
    std::optional<QPalette> system_;  // the application's palette before this took it over
    void setReduceMotion(std::optional<bool> animations);
    bool reduceMotion_ = false;
};

}  // namespace zendry
