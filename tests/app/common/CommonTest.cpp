/*
 * Tests the shared look of the windows: the size of a sheet over its window, the desktop's colour
 * scheme arriving over D-Bus, and the ink of drawn symbols. The D-Bus test runs a bus and a portal
 * of its own and controls when the answers are sent.
 */
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "app/PrivateBus.hpp"
#include "app/common/AppColors.hpp"
#include "app/common/Appearance.hpp"
#include "app/common/SheetSize.hpp"
#include "app/common/SymbolIcons.hpp"

namespace zendry {
namespace {

// The sheet is 24 narrower and 16 lower than the window, with each side held to its minimum
// separately: 1200 by 500 gives 1176 and, as 484 is too low, 540.
TEST(Common, SheetsFollowTheWindowButNeverShrinkBelow640By540) {
    EXPECT_EQ(sheetsize::over({790, 640}), QSize(766, 624));
    EXPECT_EQ(sheetsize::over({600, 500}), QSize(640, 540));
    EXPECT_EQ(sheetsize::over({1200, 500}), QSize(1176, 540));
    QWidget window;
    window.resize(1000, 800);
    window.show();
    auto* sheet = new QDialog(&window);
    sheetsize::follow(sheet);
    EXPECT_EQ(sheet->size(), QSize(976, 784));
    window.resize(700, 900);
    // No event loop runs between the resize and this check, so the sheet has to follow within the
    // resize call.
    EXPECT_EQ(sheet->size(), QSize(676, 884));
    delete sheet;
    window.resize(900, 900);  // a sheet that is gone is left alone
}

TEST(Common, TheDesktopsColourSchemeArrivesAfterTheWindowIsBuilt) {
    bustest::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QDBusConnection side = bus.connect("portal-side");
    bustest::DesktopService portal;
    portal.values = {{{"org.freedesktop.appearance", "color-scheme"}, 1u}};
    // Held before the object is registered, so that no question can be answered before release().
    portal.held = true;
    ASSERT_TRUE(side.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
    ASSERT_TRUE(side.registerService("org.freedesktop.portal.Desktop"));
    // The later wait for dark proves something only if the scheme starts out light.
    ASSERT_FALSE(appcolors::isDark());
    {
        Appearance appearance(nullptr, bus.connect("appearance"));
        int changes = 0;
        QObject::connect(&appearance, &Appearance::changed, [&] { ++changes; });
        // The wait runs the event loop, which also delivers the questions to the portal in this
        // process. Both have to be pending before the next check shows that unanswered questions
        // change nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return portal.asked.size() == 2; }, 5000));
        EXPECT_FALSE(appcolors::isDark());
        portal.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return appcolors::isDark(); }, 5000));
        EXPECT_GE(changes, 1);
    }
    // The scheme is not tied to the Appearance object, which is already gone, so it is cleared for
    // the tests that follow.
    appcolors::setPortalColorScheme(std::nullopt);
    side.unregisterObject("/org/freedesktop/portal/desktop");
    // Qt keeps a named connection open until it is disconnected by name.
    for (const char* name : {"portal-side", "appearance"}) QDBusConnection::disconnectFromBus(name);
}

TEST(Common, DrawnSymbolsTakeTheColourOfTheTextBesideThem) {
    // An icon from the theme brings its own colours, so the check makes sense only for the drawn
    // fallback.
    if (!QIcon::fromTheme(symbolicons::themeName("plus")).isNull()) GTEST_SKIP() << "the desktop's icon theme draws them";
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);
    // The last case passes an invalid colour, for which the palette's window text is expected.
    const std::vector<std::pair<QColor, QColor>> cases{
        {Qt::white, Qt::white}, {appcolors::accent(), appcolors::accent()}, {QColor(), windowText}};
    for (const auto& [ink, expected] : cases) {
        SCOPED_TRACE(expected.name().toStdString());
        const QImage drawing = symbolicons::icon("plus.circle", ink).pixmap(16, 16).toImage().convertToFormat(
            QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < drawing.height(); ++y)
            for (int x = 0; x < drawing.width(); ++x) {
                const QColor pixel = drawing.pixelColor(x, y);
                // Fainter edge pixels are left out, as rounding distorts their colour more.
                if (pixel.alpha() < 200) continue;
                ++inked;
                // The edges' blending may round a channel by one.
                EXPECT_LE(std::abs(pixel.red() - expected.red()) + std::abs(pixel.green() - expected.green()) +
                              std::abs(pixel.blue() - expected.blue()),
                          3)
                    << pixel.name().toStdString();
            }
        // Without this a blank drawing would pass, since no pixel would be compared.
        EXPECT_GT(inked, 10);
    }
}

}  // namespace
}  // namespace zendry
