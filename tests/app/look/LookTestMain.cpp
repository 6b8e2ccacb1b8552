// The look tests run on the X server that xvfb-run starts for them, in a session of their own, and with
// no session bus of the machine's (each test that needs one starts its own).
#include <QApplication>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/helpers/PrivateSession.hpp"

int main(int argc, char** argv) {
    zendry::testsupport::PrivateSession session;
    if (!session.made) return 2;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
