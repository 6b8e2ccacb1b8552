/*
 * Checks how PipSystemState learns about low power and reduced motion over D-Bus, with fake
 * services on a private bus. A Desktop registers a portal and a power profiles daemon; a test
 * gives them their answers, and only then calls state(), which connects the real class to the same
 * bus. Questions and answers travel through the event loop, so the tests wait with qWaitFor and
 * count the questions each service was asked.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <optional>

#include "app/PrivateBus.hpp"
#include "app/mascot/PipSystemState.hpp"

namespace zendry {
namespace {

using bustest::DesktopService;

const QString portalName = "org.freedesktop.portal.Desktop";
const QString portalPath = "/org/freedesktop/portal/desktop";
const QString profilesName = "net.hadess.PowerProfiles";
const QString profilesPath = "/net/hadess/PowerProfiles";
// The pairs key the fake answers: an interface or settings namespace first, then the property or
// setting in it.
const std::pair<QString, QString> portalSaver{"org.freedesktop.portal.PowerProfileMonitor", "power-saver-enabled"};
const std::pair<QString, QString> daemonProfile{profilesName, "ActiveProfile"};
const std::pair<QString, QString> gnomeAnimations{"org.gnome.desktop.interface", "enable-animations"};
const std::pair<QString, QString> kdeFactor{"org.kde.kdeglobals.KDE", "AnimationDurationFactor"};

// The portal and power-profiles-daemon on a bus of the test's own, the latter standing for the system bus.
struct Desktop {
    // Declared first because the two connections below are opened from it as the members are
    // initialised; it is also destroyed last.
    bustest::PrivateBus bus;
    DesktopService portal, daemon;
    QDBusConnection portalSide = bus.connect("portal-side");
    QDBusConnection daemonSide = bus.connect("daemon-side");
    Desktop() {
        // Each object is registered before its service name, so whoever sees the name on the bus
        // finds the object already there.
        portalSide.registerVirtualObject(portalPath, &portal);
        portalSide.registerService(portalName);
        daemonSide.registerVirtualObject(profilesPath, &daemon);
        daemonSide.registerService(profilesName);
    }
    // Qt keeps named connections until they are disconnected. The next Desktop uses the same four
    // names, so without this it would be handed connections to a bus that has gone.
    ~Desktop() {
        for (const char* name : {"portal-side", "daemon-side", "app-session", "app-system"})
            QDBusConnection::disconnectFromBus(name);
    }
    std::unique_ptr<PipSystemState> state() {
        return PipSystemState::fromDesktop(bus.connect("app-session"), bus.connect("app-system"));
    }
    // Every question the state asks has had its answer.
    bool settled(size_t questions) const { return portal.asked.size() + daemon.asked.size() == questions; }
};

TEST(SystemState, TheWindowIsBuiltBeforeTheDesktopAnswersAndTheAnswersArriveLater) {
    Desktop desktop;
    ASSERT_FALSE(desktop.bus.address.isEmpty());
    desktop.portal.values = {{portalSaver, true}, {gnomeAnimations, false}};
    desktop.portal.held = true;
    auto state = desktop.state();
    int changes = 0;
    QObject::connect(state.get(), &PipSystemState::changed, [&] { ++changes; });
    // Built without an answer: the state of a plain desktop until the portal speaks.
    EXPECT_FALSE(state->lowPower());
    EXPECT_FALSE(state->reduceMotion());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.portal.asked.size() == 2; }, 5000));
    desktop.portal.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->lowPower() && state->reduceMotion(); }, 5000));
    // One signal for each value that turned from false to true.
    EXPECT_EQ(changes, 2);
}

TEST(SystemState, EachAnswerFallsBackInTurn) {
    struct Case {
        const char* name;
        std::map<std::pair<QString, QString>, QVariant> portal, daemon;
        // Two questions go out when the portal answers both. Each one it can't answer costs a
        // further question, so two fallbacks make four.
        size_t questions;
        bool lowPower, reduceMotion;
    };
    const Case cases[] = {
        {"the portal's answers", {{portalSaver, true}, {gnomeAnimations, true}}, {{daemonProfile, "power-saver"}}, 2,
         true, false},
        {"daemon and KDE", {{kdeFactor, 0.0}}, {{daemonProfile, "power-saver"}}, 4, true, true},
        {"KDE animating, balanced", {{kdeFactor, 1.0}}, {{daemonProfile, "balanced"}}, 4, false, false},
        {"nothing answers", {}, {}, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop;
        ASSERT_FALSE(desktop.bus.address.isEmpty());
        desktop.portal.values = c.portal;
        desktop.daemon.values = c.daemon;
        auto state = desktop.state();
        // When nothing answers, the expected values hold from the start; the question count is
        // what makes the wait last until the fallbacks have been tried.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return desktop.settled(c.questions) && state->lowPower() == c.lowPower && state->reduceMotion() == c.reduceMotion;
        }, 5000));
        QTest::qWait(100);  // nothing later changes it
        EXPECT_EQ(state->lowPower(), c.lowPower);
        EXPECT_EQ(state->reduceMotion(), c.reduceMotion);
    }
}

}  // namespace
}  // namespace zendry
