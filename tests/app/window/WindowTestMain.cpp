// The window's tests need a QApplication: offscreen (no display), in a session of their own so that
// nothing of the machine's own session is read or left behind.
#include <QApplication>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/helpers/PrivateSession.hpp"

int main(int argc, char** argv) {
    zendry::testsupport::PrivateSession session;
    if (!session.made) return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
