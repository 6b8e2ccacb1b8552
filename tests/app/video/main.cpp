#include <gtest/gtest.h>

#include <QApplication>

#include "core/text/Language.hpp"

// The widgets need one application object for the whole run; the offscreen platform is set by the
// test registration, and here too for runs by hand. Texts are checked in English.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    zendry::language::pin(zendry::Language::english);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
