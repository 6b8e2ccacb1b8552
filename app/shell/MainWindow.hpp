#pragma once

#include <QMainWindow>

#include <functional>

namespace zendry {

class ContentView;
class QueueModel;
class UpdateController;
class WhatsNewController;
class PipSystemState;
class RowCommands;
class RowFocus;

// The one window ("main"): the content view with normal decorations, a File menu with Add Files and
// Quit. Closing it leaves the application running.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(QueueModel& model, UpdateController& updates, WhatsNewController& whatsNew,
               std::function<void()> quit, QWidget* parent = nullptr, PipSystemState* mascotSystem = nullptr);
    ContentView* content() const { return content_; }
    RowFocus* rowFocus() const { return rowFocus_; }
    RowCommands* rowCommands() const { return rowCommands_; }

signals:
    // The content has been shown (the delegate attaches the queue then).
    void contentShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ContentView* content_;
    RowFocus* rowFocus_ = nullptr;
    RowCommands* rowCommands_ = nullptr;
};

}  // namespace zendry
