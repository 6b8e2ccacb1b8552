/*
 * Checks the colours of the app in a light and a dark palette, and then the inspector panel that
 * uses them: its rows, their tones, their accessible texts and its fixed width. The colours follow
 * the application's palette, which all tests in the process share, so a test that changes it does
 * so through a scope that puts the old one back. Sizes are read only once the widget is shown,
 * when its layout has run.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTest>

#include "app/common/AppColors.hpp"
#include "app/compare/InspectorPanel.hpp"

namespace zendry {
namespace {

using Tone = InspectorMetrics::Row::Tone;

// The order matters to the tests: row 2 is the saving, the only one here with a tone of its own.
InspectorMetrics sample() {
    return {{{"Original", "2.4 MB", Tone::plain},
             {"WebP", "812 KB", Tone::plain},
             {"Saving", "67%", Tone::saving},
             {"Format", "PNG → WebP", Tone::plain}}};
}

// A palette whose window is dark or light, as the system's appearance sets it.
struct PaletteScope {
    // Taken before the constructor body replaces the palette. The destructor puts it back even
    // when an assertion leaves the test early, so later tests do not inherit a dark window.
    QPalette saved = QApplication::palette();
    explicit PaletteScope(QColor window) {
        QPalette p = saved;
        p.setColor(QPalette::Window, window);
        // The text colour follows the window's lightness: 236 is 128 or more and gets black text,
        // 40 is below and gets white.
        p.setColor(QPalette::WindowText, window.lightness() < 128 ? Qt::white : Qt::black);
        QApplication::setPalette(p);
    }
    ~PaletteScope() { QApplication::setPalette(saved); }
};

// Each palette has its own block, so the light one is gone before the dark one is set. The accent
// is read outside both and again in the dark, as it must not change with the appearance.
TEST(AppColorsTest, ExactValuesInLightAndDark) {
    EXPECT_EQ(appcolors::accent(), QColor::fromRgbF(0.14f, 0.34f, 0.80f));
    {
        PaletteScope light(QColor(236, 236, 236));
        EXPECT_FALSE(appcolors::isDark());
        EXPECT_EQ(appcolors::panelFill().rgb(), qRgb(252, 250, 242));
        EXPECT_EQ(appcolors::panelBorder().rgb(), qRgb(223, 223, 210));
        EXPECT_EQ(appcolors::savingGreen().rgb(), qRgb(31, 122, 52));
        EXPECT_FLOAT_EQ(appcolors::panelFill().redF(), 252 / 255.0f);
        EXPECT_EQ(appcolors::emptyListFill(), QColor::fromRgbF(0.99f, 0.98f, 0.95f));
    }
    {
        PaletteScope dark(QColor(40, 40, 40));
        EXPECT_TRUE(appcolors::isDark());
        EXPECT_EQ(appcolors::panelFill().rgb(), qRgb(43, 43, 38));
        EXPECT_EQ(appcolors::panelBorder().rgb(), qRgb(58, 58, 52));
        EXPECT_EQ(appcolors::savingGreen().rgb(), qRgb(95, 208, 122));
        EXPECT_EQ(appcolors::emptyListFill(), QColor::fromRgbF(0.17f, 0.17f, 0.15f));
        EXPECT_EQ(appcolors::accent(), QColor::fromRgbF(0.14f, 0.34f, 0.80f));
    }
}

// Capitals are for the eye only. A screen reader could spell out a word in capitals, so the
// accessible name keeps the label as given, and a row has no accessible children so that it reads
// as one item.
TEST(InspectorPanelTest, RowsShowCapitalLabelsAndReadInTheirOwnCase) {
    InspectorPanel panel(sample());
    panel.resize(168, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QList<InspectorRow*> rows = panel.rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[2]->labelView()->text(), "SAVING");
    EXPECT_EQ(rows[2]->valueView()->text(), "67%");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(rows[2]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(QAccessible::Name), "Saving");
    EXPECT_EQ(a->text(QAccessible::Value), "67%");
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&panel)->text(QAccessible::Name), "Sizes and saving");
    // Rows stand from the top in order, 14 points in and 14 apart.
    EXPECT_EQ(rows[0]->geometry().topLeft(), QPoint(14, 14));
    // QRect's bottom() is the last row inside the rectangle, one less than top plus height, so 1
    // is added before the gap of 14.
    EXPECT_EQ(rows[1]->geometry().top(), rows[0]->geometry().bottom() + 1 + 14);
}

// The palette is fixed first, because the saving colour and the text colour both depend on it.
TEST(InspectorPanelTest, TonesColourTheValues) {
    PaletteScope light(QColor(236, 236, 236));
    InspectorMetrics m{{{"Saving", "67%", Tone::saving}, {"Saving", "Not smaller", Tone::muted}, {"Original", "1 MB", Tone::plain}}};
    InspectorPanel panel(m);
    const QList<InspectorRow*> rows = panel.rows();
    EXPECT_EQ(rows[0]->valueColour(), appcolors::savingGreen());
    // The muted tone is the normal text colour made partly transparent, so the colour is compared
    // without alpha and the alpha on its own.
    EXPECT_EQ(rows[1]->valueColour().rgb(), panel.palette().color(QPalette::WindowText).rgb());
    EXPECT_LT(rows[1]->valueColour().alpha(), 255);  // the secondary style
    EXPECT_EQ(rows[2]->valueColour(), panel.palette().color(QPalette::WindowText));
}

// The width is fixed, so a resize to 300 still gives 168. That leaves 168 − 2 × 14 = 140 for a
// row, and a value too long for it has to grow in height.
TEST(InspectorPanelTest, StaysExactly168WideEmptyOrWithALongValueThatWraps) {
    InspectorPanel empty(InspectorMetrics{});
    empty.resize(300, 500);
    EXPECT_EQ(empty.width(), 168);
    EXPECT_TRUE(empty.rows().isEmpty());

    // Placed by hand in a parent, as a sheet places it: every wrapped value still gets its height.
    QWidget sheet;
    sheet.resize(300, 500);
    // The sheet owns this panel. No layout of the sheet passes on the height that wrapped text
    // needs, so the panel has to work it out from its own geometry.
    auto* panel = new InspectorPanel(InspectorMetrics::make(2400000, "WebP", 2400000, "photo.png", "webp",
                                                            std::pair<int64_t, int64_t>{123456, 98765}, 3, Language::english),
                                     &sheet);
    panel->setGeometry(10, 10, 168, 480);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(panel->width(), 168);
    bool wrapped = false;
    for (InspectorRow* row : panel->rows()) {
        QLabel* value = row->valueView();
        SCOPED_TRACE(row->label().toStdString());
        EXPECT_EQ(row->width(), 168 - 28);
        EXPECT_GE(value->height(), value->heightForWidth(value->width()));  // nothing cut off
        // More than one and a half lines high means that the text takes at least two. One such row
        // is enough, and without one the height check above would have had no wrapped value to
        // test.
        wrapped = wrapped || value->height() > value->fontMetrics().height() * 3 / 2;
    }
    EXPECT_TRUE(wrapped);  // the pixel count takes a second line
}

}  // namespace
}  // namespace zendry
