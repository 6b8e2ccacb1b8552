#pragma once

#include <QMainWindow>

#include "core/presentation/UpdateActivity.hpp"


#include <functional>

namespace zendry {

class ContentView;
class PreviewSheet;
class QueueModel;
class UpdateController;
class WhatsNewController;
class PipSystemState;
class RowCommands;
class BatchEnd;
class RowFocus;

// The one window ("main"): the content view with normal decorations, a File menu with Add Files and
// Quit. Closing it is a quit request, with the quit question when work or unsaved copies would be lost.
// While the queue names a job to preview, its preview sheet lies over the window.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(QueueModel& model, UpdateController& updates, WhatsNewController& whatsNew,
               std::function<void()> quit, QWidget* parent = nullptr, PipSystemState* mascotSystem = nullptr);
    ContentView* content() const { return content_; }
    RowFocus* rowFocus() const { return rowFocus_; }
    RowCommands* rowCommands() const { return rowCommands_; }
    PreviewSheet* previewSheet() const { return sheet_; }
    BatchEnd* batchEnd() const { return batchEnd_; }
    // The menu item of a command, by its title.
    QAction* menuAction(const QString& title) const;
    // Follows the update's activity: Add Files is off while an update installs.
    void applyActivity(const UpdateActivity& activity);
    // Brings this window forward, shown again when it was closed.
    void bringForward();

signals:
    // The content has been shown (the delegate attaches the queue then).
    void contentShown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void presentPreview();
    void buildMenus(UpdateController& updates, WhatsNewController& whatsNew);

    QueueModel& model_;
    std::function<void()> quit_;
    ContentView* content_;
    RowFocus* rowFocus_ = nullptr;
    RowCommands* rowCommands_ = nullptr;
    PreviewSheet* sheet_ = nullptr;
    BatchEnd* batchEnd_ = nullptr;
    QAction* addFiles_ = nullptr;
};

}  // namespace zendry
