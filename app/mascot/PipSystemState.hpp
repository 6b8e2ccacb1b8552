#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <functional>
#include <memory>

namespace zendry {

// How much the bird may move now.
enum class PipMotion;

enum class PipScenePhase { active, inactive, background };

// The system conditions that matter to the bird's motion. One instance, made by the application and passed
// down; tests make their own and set the values.
class PipSystemState : public QObject {
    Q_OBJECT

public:
    explicit PipSystemState(QObject* parent = nullptr) : QObject(parent) {}
    // Reads the desktop: power saving from the power-profile portal or power-profiles-daemon, reduced motion
    // from the settings portal, and the application's activation; follows their changes. It never waits for
    // the desktop: the state starts as on a plain desktop and takes the answers as they come.
    static std::unique_ptr<PipSystemState> fromDesktop(QDBusConnection session = QDBusConnection::sessionBus(),
                                                       QDBusConnection system = QDBusConnection::systemBus());

    bool lowPower() const { return lowPower_; }
    bool reduceMotion() const { return reduceMotion_; }
    bool appActive() const { return appActive_; }
    void setLowPower(bool on);
    void setReduceMotion(bool on);
    void setAppActive(bool active);

signals:
    void changed();
    // Only when the application becomes active after it was not.
    void activated();

private slots:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void readPower();
    void readMotion(size_t source);
    QDBusConnection session_{QString()};
    QDBusConnection system_{QString()};
    // Only the newest power question's answer counts; a reduced-motion change heard first beats the first read.
    int powerAsked_ = 0;
    bool motionHeard_ = false;
    bool lowPower_ = false;
    bool reduceMotion_ = false;
    bool appActive_ = true;
};

}  // namespace zendry
