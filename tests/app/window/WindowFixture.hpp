#pragma once
// The real window on a queue of the test's own, for the tests of rows and of the window's services.

#include <QApplication>
#include <QTest>

#include "app/queue/QueueFixture.hpp"
#include "app/shell/ContentView.hpp"
#include "app/shell/JobRowView.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"

namespace zendry::queuetest {

// The window on the stand-in worker, for rows in every state.
struct RowWindow {
    Harness harness;
    UpdateController updates;
    WhatsNewController whatsNew{WhatsNewSetup{}};  // no notes, and the user's launch record left alone
    std::unique_ptr<QueueModel> model;
    std::unique_ptr<MainWindow> window;

    explicit RowWindow(const fs::path& worker = ZENDRY_STAND_IN_WORKER) {
        model = std::make_unique<QueueModel>(harness.services(worker));
        window = std::make_unique<MainWindow>(*model, updates, whatsNew, [] {});
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    ~RowWindow() {
        window.reset();
        model->shutdown();
    }
    JobRowView* row(size_t i) {
        QApplication::processEvents();
        auto rows = window->content()->rows();
        return i < rows.size() ? rows[i] : nullptr;
    }
    fs::path add(const std::string& name, const std::string& script) {
        const fs::path file = writeText(kept.path / name, script);
        model->add({fileURL(file)});
        return file;
    }
    Folder kept{ZENDRY_TEST_WORK_DIR};
};

}  // namespace zendry::queuetest
