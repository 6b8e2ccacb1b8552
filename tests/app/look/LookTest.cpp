// The window as the X server shows it: every check reads pixels grabbed from the screen (or the window
// properties the server holds), never what our own code says it drew.
#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "app/PrivateBus.hpp"
#include "app/common/AppColors.hpp"
#include "app/common/Appearance.hpp"
#include "app/compare/ComparisonView.hpp"
#include "app/compare/LoupeSource.hpp"
#include "app/compare/PreviewRenderer.hpp"
#include "app/feedback/FeedbackSheet.hpp"
#include "app/mascot/PipClock.hpp"
#include "app/mascot/PipSystemState.hpp"
#include "app/preview/PreviewSheet.hpp"
#include "app/queue/QueueFixture.hpp"
#include "app/shell/AboutPanel.hpp"
#include "app/shell/ContentView.hpp"
#include "app/shell/JobRowView.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/ZendryApp.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "app/whatsnew/WhatsNewSheet.hpp"

namespace zendry::queuetest {
namespace {

// What the screen shows of a window once it has painted.
QImage screenOf(QWidget* window) {
    (void)QTest::qWaitForWindowExposed(window);
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(40);
    }
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The share of a picture's pixels that are dark (lightness below 90) or light (above 180).
double shareOf(const QImage& image, bool dark) {
    int64_t hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int l = QColor(image.pixel(x, y)).lightness();
            hits += dark ? l < 90 : l > 180;
        }
    return double(hits) / (double(image.width()) * image.height());
}

// A colour of straight alpha drawn over an opaque ground, worked out here: c·a + g·(1 − a).
int blended(int colour, int alpha, int ground) {
    return int(std::lround((colour * alpha + ground * (255 - alpha)) / 255.0));
}

void expectBlend(QRgb seen, QColor colour, QColor ground, const char* where) {
    EXPECT_NEAR(qRed(seen), blended(colour.red(), colour.alpha(), ground.red()), 1) << where;
    EXPECT_NEAR(qGreen(seen), blended(colour.green(), colour.alpha(), ground.green()), 1) << where;
    EXPECT_NEAR(qBlue(seen), blended(colour.blue(), colour.alpha(), ground.blue()), 1) << where;
}

TEST(Look, ATranslucentOriginalAndItsIdenticalCopyShowTheSameBlendOverTheSheet) {
    Folder folder;
    const QColor colour(200, 100, 40, 128);
    // Larger than the view, so that the 1:1 view is covered by the picture; written by Qt, not by us.
    QImage picture(1600, 1200, QImage::Format_ARGB32);
    picture.fill(colour);
    const fs::path original = folder.path / "half.png", copy = folder.path / "half-copy.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(original.string()), "PNG"));
    fs::copy_file(original, copy);

    ComparisonPair pair;
    pair.original = *PreviewRenderer::thumbnail(original, 2600);
    pair.compressed = *PreviewRenderer::thumbnail(copy, 2600);
    pair.originalSource = *LoupeSource::probe(original);
    pair.compressedSource = *LoupeSource::probe(copy);

    // Over the light sheet and over the dark one.
    for (const QColor ground : {QColor(239, 239, 239), QColor(36, 36, 34)}) {
        SCOPED_TRACE(ground.name().toStdString());
        QWidget sheet;
        QPalette p = sheet.palette();
        p.setColor(QPalette::Window, ground);
        sheet.setPalette(p);
        sheet.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&sheet);
        auto* view = new ComparisonView(&sheet);
        layout->addWidget(view);
        sheet.resize(520, 420);
        view->setPair(pair);
        sheet.show();

        auto sample = [&](const QImage& shot, double across) {
            const QRectF r = view->pictureRect();
            const QPoint at = view->mapTo(&sheet, QPointF(r.x() + r.width() * across, r.y() + r.height() * 0.5).toPoint());
            return shot.pixel(at);
        };
        const QImage fitted = screenOf(&sheet);
        expectBlend(sample(fitted, 0.25), colour, ground, "original, fitted");
        expectBlend(sample(fitted, 0.75), colour, ground, "copy, fitted");

        view->toggleZoom();
        ASSERT_TRUE(waitUntil([&] { return view->crops().has_value(); }, std::chrono::seconds(30)));
        const QImage loupe = screenOf(&sheet);
        expectBlend(sample(loupe, 0.25), colour, ground, "original, 1:1");
        expectBlend(sample(loupe, 0.75), colour, ground, "copy, 1:1");
    }
}

// The window on the stand-in worker, with a preview sheet on demand.
struct LookWindow {
    Harness harness;
    UpdateController updates;
    WhatsNewController whatsNew{WhatsNewSetup{}};
    std::unique_ptr<QueueModel> model;
    std::unique_ptr<MainWindow> window;
    Folder kept{ZENDRY_TEST_WORK_DIR};

    explicit LookWindow(const fs::path& worker = ZENDRY_STAND_IN_WORKER) {
        model = std::make_unique<QueueModel>(harness.services(worker));
        window = std::make_unique<MainWindow>(*model, updates, whatsNew, [] {});
        window->resize(790, 640);
        window->show();
    }
    ~LookWindow() {
        window.reset();
        model->shutdown();
    }
    void add(const std::string& name, const std::string& script) {
        model->add({fileURL(writeText(kept.path / name, script))});
    }
};

const std::string readyScript =
    "artifact result.png 10\nresult {\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\","
    "\"originalBytes\":$ORIG,\"resultBytes\":10,\"artifact\":\"result.png\"}\n" + std::string(4000, '#') + "\n";
const std::string skippedScript =
    "result {\"version\":1,\"outcome\":\"skipped\",\"message\":\"Not an image.\",\"originalBytes\":$ORIG,"
    "\"resultBytes\":0}\n";
const std::string brokenScript = "result {\"version\":2}\n";

// A desktop portal on a bus of the test's own, whose colour scheme the test changes as a desktop does.
struct Portal {
    // Names of their own for every bus: a connection's name outlives the bus it was made for.
    static inline int made = 0;
    const QString name = QStringLiteral("look-%1").arg(++made);
    bustest::PrivateBus bus;
    QDBusConnection side = bus.connect(name + "-portal");
    bustest::DesktopService service;
    QDBusConnection reader() const { return bus.connect(name + "-reader"); }
    explicit Portal(uint scheme) {
        service.values = {{{"org.freedesktop.appearance", "color-scheme"}, scheme}};
        side.registerVirtualObject("/org/freedesktop/portal/desktop", &service);
        side.registerService("org.freedesktop.portal.Desktop");
    }
    ~Portal() {
        side.unregisterObject("/org/freedesktop/portal/desktop");
        for (const QString& end : {QStringLiteral("-portal"), QStringLiteral("-reader")})
            QDBusConnection::disconnectFromBus(name + end);
        appcolors::setPortalColorScheme(std::nullopt);
    }
    void change(uint scheme) {
        service.values[{"org.freedesktop.appearance", "color-scheme"}] = scheme;
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.Settings", "SettingChanged");
        signal << QString("org.freedesktop.appearance") << QString("color-scheme")
               << QVariant::fromValue(QDBusVariant(scheme));
        side.send(signal);
    }
};

TEST(Look, TheDesktopsDarkPreferenceDarkensTheWindowItsSheetsAndDialogsAndFollowsChanges) {
    Portal portal(1);
    ASSERT_FALSE(portal.bus.address.isEmpty());
    {
        Appearance appearance(nullptr, portal.reader());
        LookWindow w;
        w.add("done.png", readyScript);
        ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
        ASSERT_TRUE(waitUntil([] { return appcolors::isDark(); }, std::chrono::seconds(10)));
        EXPECT_GT(shareOf(screenOf(w.window.get()), true), 0.8);
        {
            AboutPanel about(w.window.get());
            about.show();
            EXPECT_GT(shareOf(screenOf(&about), true), 0.8) << "About";
        }
        w.model->setPreview(only(*w.model).id);
        PreviewSheet* sheet = w.window->previewSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_GT(shareOf(screenOf(sheet), true), 0.7) << "preview sheet";

        // The desktop turns light while everything is open: all of it follows at once.
        portal.change(2);
        ASSERT_TRUE(waitUntil([] { return !appcolors::isDark(); }, std::chrono::seconds(10)));
        EXPECT_GT(shareOf(screenOf(sheet), false), 0.7) << "preview sheet";
        w.model->setPreview(std::nullopt);
        EXPECT_GT(shareOf(screenOf(w.window.get()), false), 0.8);
        portal.change(1);
        ASSERT_TRUE(waitUntil([] { return appcolors::isDark(); }, std::chrono::seconds(10)));
        EXPECT_GT(shareOf(screenOf(w.window.get()), true), 0.8);
    }
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128) << "the palette is given back";
}

// Each visible text of a window and the contrast its pixels show: the ground is the most common colour
// of the text's box, the ink the pixel that stands out most from it.
struct SeenText {
    QString text;
    double ratio;
};

std::vector<SeenText> textsOf(QWidget* window, const QImage& shot) {
    std::vector<SeenText> seen;
    // Disabled controls are exempt; a label is no control, so it is measured enabled or not, unless it is
    // the words of a disabled button.
    auto inDisabledControl = [&](QWidget* w) {
        for (; w && w != window; w = w->parentWidget())
            if (qobject_cast<QAbstractButton*>(w) && !w->isEnabled()) return true;
        return false;
    };
    auto measure = [&](QWidget* widget, const QString& text, QRect box) {
        if (text.trimmed().isEmpty() || !widget->isVisibleTo(window) || inDisabledControl(widget)) return;
        box = QRect(widget->mapTo(window, box.topLeft()), box.size()).intersected(shot.rect());
        if (box.width() < 4 || box.height() < 4) return;
        std::map<QRgb, int> counts;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) ++counts[shot.pixel(x, y)];
        const QColor ground(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first);
        double best = 1;
        for (const auto& [rgb, n] : counts) best = std::max(best, appcolors::contrast(QColor(rgb), ground));
        seen.push_back({text, best});
    };
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->pixmap().isNull()) measure(label, label->text(), label->contentsRect());
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // The words only: an icon beside them is no text.
        QRect box = button->rect().adjusted(3, 3, -3, -3);
        if (!button->icon().isNull()) box.setLeft(box.left() + button->iconSize().width() + 6);
        measure(button, button->text(), box);
    }
    return seen;
}

void expectReadable(QWidget* window, const char* where) {
    const std::vector<SeenText> seen = textsOf(window, screenOf(window));
    EXPECT_FALSE(seen.empty()) << where;
    for (const SeenText& t : seen)
        EXPECT_GE(t.ratio, 4.5) << where << ": \"" << t.text.toStdString() << "\" shows at " << t.ratio << ":1";
}

TEST(Look, EveryTextReadsAtFourAndAHalfToOneInLightAndDark) {
    for (uint scheme : {2u, 1u}) {
        SCOPED_TRACE(scheme == 1 ? "dark" : "light");
        Portal portal(scheme);
        Appearance appearance(nullptr, portal.reader());
        ASSERT_TRUE(waitUntil([&] { return appcolors::portalColorScheme() == int(scheme); }, std::chrono::seconds(10)));
        {
            LookWindow empty;
            expectReadable(empty.window.get(), "the empty window");
        }
        // A finished list, and a real image's preview from the real worker.
        LookWindow w(fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker");
        QImage photo(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 255 / 640, y * 255 / 480, (x ^ y) & 255));
        const fs::path image = w.kept.path / "photo.png";
        ASSERT_TRUE(photo.save(QString::fromStdString(image.string()), "PNG"));
        w.model->add({fileURL(image)});
        w.add("notes.txt", skippedScript);
        ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }, std::chrono::seconds(120)));
        expectReadable(w.window.get(), "the finished list");
        const Job& job = w.model->jobs().front();
        w.model->setPreview(job.id);
        PreviewSheet* sheet = w.window->previewSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !sheet->loading() && sheet->loadsStarted() > 0; }));
        expectReadable(sheet, "the image preview");
        w.model->setPreview(std::nullopt);
    }
}

// What's New and Feedback open while the desktop turns dark: their secondary texts take the new ink with
// everything else, instead of keeping the light appearance's grey on the dark ground.
TEST(Look, OpenSheetsStayReadableThroughALiveSwitchToDark) {
    Portal portal(2);
    Appearance appearance(nullptr, portal.reader());
    ASSERT_TRUE(waitUntil([] { return appcolors::portalColorScheme() == 2; }, std::chrono::seconds(10)));
    PipSystemState system;
    const std::vector<WhatsNewVersion> versions{{"1.3", {{"Faster", "Copies are ready sooner."}}, {"A smaller fix"}},
                                                {"1.2", {{"Smaller", "Photos take less room."}}, {}}};
    WhatsNewSheet whatsNew("1.3", versions, [] {}, system, SteadyPipClock::shared());
    FeedbackSheet feedback(Diagnostics("1.0.0", "7", "Debian GNU/Linux 12 (bookworm)", "Laptop", std::nullopt), [] {},
                           system, SteadyPipClock::shared());
    // Side by side: the checks read the screen, where one sheet must not cover the other.
    whatsNew.move(0, 0);
    feedback.move(WhatsNewSheet::sheetWidth + 40, 0);
    whatsNew.show();
    feedback.show();
    expectReadable(&whatsNew, "What's New, light");
    expectReadable(&feedback, "Feedback, light");
    portal.change(1);
    ASSERT_TRUE(waitUntil([] { return appcolors::isDark(); }, std::chrono::seconds(10)));
    expectReadable(&whatsNew, "What's New, turned dark");
    expectReadable(&feedback, "Feedback, turned dark");
}

TEST(Look, TabGoesThroughTheRowsBeforeTheBottomBar) {
    LookWindow w;
    w.add("one.png", readyScript);
    w.add("two.png", readyScript);
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model) && w.window->content()->rows().size() == 2; }));
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    std::vector<QWidget*> order;
    for (int i = 0; i < 40; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && std::find(order.begin(), order.end(), focused) != order.end()) break;
        if (focused) order.push_back(focused);
        QTest::keyClick(focused ? focused : w.window.get(), Qt::Key_Tab);
    }
    auto firstIndex = [&](const std::function<bool(QWidget*)>& is) {
        const auto at = std::find_if(order.begin(), order.end(), is);
        return at == order.end() ? -1 : int(at - order.begin());
    };
    const auto rows = w.window->content()->rows();
    const int firstRow = firstIndex([&](QWidget* f) { return f == rows[0] || rows[0]->isAncestorOf(f); });
    const int secondRow = firstIndex([&](QWidget* f) { return f == rows[1] || rows[1]->isAncestorOf(f); });
    const int bar = firstIndex([](QWidget* f) {
        auto* b = qobject_cast<QAbstractButton*>(f);
        return b && (b->text() == "Clear Finished" || b->text() == "Feedback");
    });
    std::string seen;
    for (QWidget* f : order) {
        auto* b = qobject_cast<QAbstractButton*>(f);
        seen += std::string(f->metaObject()->className()) + (b ? ":" + b->text().toStdString() : "") + " | ";
    }
    ASSERT_GE(firstRow, 0) << seen;
    ASSERT_GE(bar, 0) << seen;
    EXPECT_LT(secondRow, bar) << seen;
    EXPECT_LT(firstRow, secondRow);
    EXPECT_LT(secondRow, bar);
}

// The icon property of an X window as xprop reads it: the sizes of the pictures it holds.
QStringList iconSizesOf(QWidget* window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window->winId()), "_NET_WM_ICON"});
    if (!xprop.waitForFinished(10000)) return {};
    const QString said = QString::fromUtf8(xprop.readAllStandardOutput());
    QStringList sizes;
    const QRegularExpression size(QStringLiteral("Icon \\((\\d+) x (\\d+)\\)"));
    for (auto m = size.globalMatch(said); m.hasNext();) sizes << m.next().captured(1);
    if (sizes.isEmpty()) sizes << said.left(200) << QString::fromUtf8(xprop.readAllStandardError()).left(200);
    return sizes;
}

TEST(Look, EveryWindowCarriesTheApplicationsIconAndAboutShowsIt) {
    QueueServices services = ZendryApp::applicationServices();
    Harness harness;
    services = harness.services();
    ZendryApp app(services);
    app.window()->show();
    (void)QTest::qWaitForWindowExposed(app.window());
    QApplication::processEvents();
    const QStringList sizes = iconSizesOf(app.window());
    // Qt puts the sizes up to 128 into the property; the larger ones are the desktop's, from the icon theme.
    for (const char* n : {"16", "24", "32", "48", "64", "128"}) EXPECT_TRUE(sizes.contains(n)) << n << " of " << sizes.join(' ').toStdString();
    AboutPanel about(app.window());
    about.show();
    (void)QTest::qWaitForWindowExposed(&about);
    QApplication::processEvents();
    EXPECT_FALSE(iconSizesOf(&about).isEmpty());
    // The picture at the top of About: the icon's blue, as the SVG draws it.
    const QImage shot = screenOf(&about);
    int blue = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < shot.width(); ++x) blue += QColor(shot.pixel(x, y)) == QColor(0x24, 0x57, 0xcc);
    EXPECT_GT(blue, 500);
    app.model().shutdown();
}

}  // namespace
}  // namespace zendry::queuetest
