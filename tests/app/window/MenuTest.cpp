/*
 * Checks the main window's menus and the About panel without a user: actions are looked up by
 * title and triggered in code, and the About panel's credit is laid out a second time to measure
 * its lines. The menu test runs on one window that starts out unshown, so the order of its steps
 * counts: feedback has to come before the step that shows the window. The About tests need no
 * window or queue.
 */
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QTest>

#include "app/queue/QueueFixture.hpp"
#include "app/shell/AboutPanel.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "core/presentation/AboutCredits.hpp"

namespace zendry::queuetest {
namespace {

TEST(Menus, CarryTheirShortcutsAndAddFilesWaitsForAnInstallingUpdate) {
    Harness harness;
    UpdateController updates;
    WhatsNewController whatsNew{WhatsNewSetup{}};  // no notes, and the user's launch record left alone
    QueueModel model(harness.services());
    int quits = 0;
    MainWindow window(model, updates, whatsNew, [&] { ++quits; });
    QStringList titles;
    for (QAction* menu : window.menuBar()->actions()) titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"File", "Window", "Help"}));

    const struct {
        const char* title;
        // Left empty for an item that must have no shortcut, which the comparison then checks too.
        QKeySequence shortcut;
    } items[] = {{"Add Files…", QKeySequence::Open},
                 {"Quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
                 {"Zendry Window", QKeySequence(Qt::CTRL | Qt::Key_0)},
                 {"What's New in Zendry", {}},
                 {"Send Feedback…", {}},
                 {"Zendry Website", {}},
                 {"About Zendry", {}}};
    for (const auto& item : items) {
        QAction* action = window.menuAction(item.title);
        ASSERT_NE(action, nullptr) << item.title;
        EXPECT_EQ(action->shortcut(), item.shortcut) << item.title;
        EXPECT_TRUE(action->isEnabled()) << item.title;
    }

    window.applyActivity(UpdateActivity::installing());
    EXPECT_FALSE(window.menuAction("Add Files…")->isEnabled());
    window.applyActivity(UpdateActivity::idle());
    EXPECT_TRUE(window.menuAction("Add Files…")->isEnabled());

    // Send Feedback asks for the sheet without bringing the closed window back.
    window.menuAction("Send Feedback…")->trigger();
    EXPECT_TRUE(model.showsFeedback());
    EXPECT_FALSE(window.isVisible());
    window.menuAction("Zendry Window")->trigger();
    EXPECT_TRUE(window.isVisible());
    window.menuAction("Quit")->trigger();
    EXPECT_EQ(quits, 1);
    // Comes last, while the window and the model it uses are both still alive.
    model.shutdown();
}

TEST(AboutPanel, VersionFallsBackToTheShortVersionThenNothing) {
    EXPECT_EQ(AboutPanel::versionText(std::string("1.4"), std::string("1.4.0")), "1.4");
    EXPECT_EQ(AboutPanel::versionText(std::nullopt, std::string("1.4.0")), "1.4.0");
    EXPECT_EQ(AboutPanel::versionText(std::nullopt, std::nullopt), "");
}

TEST(AboutPanel, CreditLinksToTheSourceOffer) {
    AboutPanel about;
    const QString credit = about.credits()->text();
    const QString offer = QString::fromStdString(aboutcredits::sourceOffer());
    EXPECT_TRUE(credit.contains("<a href=\"" + offer + "\"")) << credit.toStdString();
    EXPECT_TRUE(credit.contains("x264"));
    EXPECT_TRUE(about.credits()->openExternalLinks());
    EXPECT_EQ(about.credits()->font().pointSize(), 11);

    // Laid out as the panel lays it out, the address stays on one line (it used to break after "https://").
    about.show();
    // A QLabel does not tell where its lines break, so the same text, font and width go into a
    // document that does.
    QTextDocument document;
    document.setDefaultFont(about.credits()->font());
    document.setHtml(credit);
    document.setTextWidth(about.credits()->contentsRect().width());
    // Searches the visible text, not the markup, so it finds the address as shown and not the one
    // in the link target.
    const qsizetype start = document.toPlainText().indexOf(offer);
    ASSERT_GE(start, 0);
    // Line numbers count from the start of a block, so the position is made relative first: 130 in
    // a block that starts at 100 is looked up as 30.
    auto lineAt = [&](qsizetype position) {
        const QTextBlock block = document.findBlock(static_cast<int>(position));
        return block.layout()->lineForTextPosition(static_cast<int>(position - block.position())).lineNumber();
    };
    EXPECT_EQ(lineAt(start), lineAt(start + offer.size() - 1));
}

}  // namespace
}  // namespace zendry::queuetest
