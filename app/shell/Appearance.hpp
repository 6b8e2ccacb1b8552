#pragma once

#include <QObject>
#include <QDBusVariant>
#include <QVariant>

#include <optional>

namespace zendry {

// Follows the desktop's appearance through the settings portal (org.freedesktop.portal.Settings):
// the colour scheme for the dark colours and the animation switch for reduced motion. On a change of
// either, or of the application's palette, every window repaints.
class Appearance : public QObject {
    Q_OBJECT

public:
    explicit Appearance(QObject* parent = nullptr);

    // True when the desktop turned its animations off.
    bool reduceMotion() const { return reduceMotion_; }

    // How the portal's answers are read (its values come wrapped in D-Bus variants, once or twice).
    static std::optional<int> colorSchemeFrom(const QVariant& value);
    static std::optional<bool> booleanFrom(const QVariant& value);
    static QVariant unwrapped(QVariant value);
    // One setting of the settings portal, as it answers it; none without a portal.
    static std::optional<QVariant> readSetting(const QString& space, const QString& key);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    void repaintAll();
    bool reduceMotion_ = false;
};

}  // namespace zendry
