#include <QAccessible>
#include <QApplication>
#include <QTest>

#include "app/mascot/PipPerformance.hpp"
#include "app/mascot/StagedPip.hpp"
#include "app/queue/QueueFixture.hpp"
#include "app/shell/ContentView.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"

namespace zendry::queuetest {
namespace {

TEST(MascotWindow, BothBirdsShowTheStagesPoseAsItAnimates) {
    Harness harness;
    UpdateController updates;
    // No notes and no launch record on disk: this test leaves the user's settings alone.
    WhatsNewController whatsNew{WhatsNewSetup{}};
    auto model = std::make_unique<QueueModel>(harness.services(ZENDRY_STAND_IN_WORKER));
    auto window = std::make_unique<MainWindow>(*model, updates, whatsNew, [] {});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    ContentView& content = *window->content();
    const auto birds = content.findChildren<StagedPip*>();
    ASSERT_EQ(birds.size(), 2);
    std::map<int, StagedPip*> bySize;
    for (StagedPip* bird : birds) bySize[bird->width()] = bird;
    ASSERT_TRUE(bySize.count(50) && bySize.count(176));
    EXPECT_EQ(bySize[50]->motionScale(), PipPose::headerMotionScale);
    EXPECT_EQ(bySize[176]->motionScale(), 1.0);

    for (StagedPip* bird : birds) {
        EXPECT_TRUE(bird->drawing()->isVisible());
        EXPECT_TRUE(bird->drawing()->testAttribute(Qt::WA_TransparentForMouseEvents));
        for (QObject* part : {static_cast<QObject*>(bird), static_cast<QObject*>(bird->drawing())}) {
            QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(part);
            ASSERT_NE(seen, nullptr);
            EXPECT_TRUE(seen->state().invisible);
            EXPECT_TRUE(seen->text(QAccessible::Name).isEmpty());
        }
        // The drawing lies centred over the bird's place in the layout.
        const QPoint place = bird->mapTo(window.get(), bird->rect().center());
        const QPoint drawn = bird->drawing()->mapTo(window.get(), bird->drawing()->rect().center());
        EXPECT_LE((place - drawn).manhattanLength(), 1);
    }

    // The window's performance brings the bird to life: it greets on the first appearance.
    PipStage& stage = content.mascotStage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(stage.pose() == PipPose()); }, 3000));
    content.mascotPerformance().stop();

    // Whatever is staged, both birds follow one pose, also mid-animation.
    PipPose lean;
    lean.angle = 8;
    lean.y = -6;
    lean.beakOpen = 1;
    stage.animate(lean, 0.4, PipStage::Curve::easeInOut);
    bool sawBetween = false;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 700) {
        QTest::qWait(15);
        const PipPose shown = stage.shown();
        EXPECT_EQ(bySize[50]->drawing()->pose(), shown);
        EXPECT_EQ(bySize[176]->drawing()->pose(), shown);
        sawBetween |= shown.angle > 0.5 && shown.angle < 7.5;
    }
    EXPECT_TRUE(sawBetween);
    EXPECT_EQ(stage.shown(), lean);

    // The drawn bird on screen shows the pose: its beak open reveals the ink mouth in the large bird.
    const QImage large = bySize[176]->drawing()->grab().toImage();
    int inked = 0;
    for (int y = 0; y < large.height(); y += 2)
        for (int x = 0; x < large.width(); x += 2) inked += qAlpha(large.pixel(x, y)) > 0 && qRed(large.pixel(x, y)) < 60;
    EXPECT_GT(inked, 50);

    window.reset();
    model->shutdown();
}

}  // namespace
}  // namespace zendry::queuetest
