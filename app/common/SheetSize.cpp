/*
 * Keeps a sheet's fixed size tied to the window beneath it. follow() sets the size once and leaves
 * a watcher that sets it again on each resize, both through over().
 */
#include "app/common/SheetSize.hpp"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace zendry::sheetsize {

namespace {

// Lives as the sheet's child, so it stops watching when the sheet goes.
class WindowWatch : public QObject {
public:
    WindowWatch(QWidget* sheet, QWidget* window) : QObject(sheet), sheet_(sheet), window_(window) {
        window->installEventFilter(this);
    }
    ~WindowWatch() override {
        // The window may be gone before the sheet; the guarded pointer is then null.
        if (window_) window_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Resize) sheet_->setFixedSize(over(window_->size()));
        return false;
    }

private:
    QWidget* sheet_;
    QPointer<QWidget> window_;
};

}  // namespace

// A window of 1000 × 700 gives 976 × 684, while one of 600 × 500 gives the minimum, larger than
// the window itself.
QSize over(QSize window) { return {std::max(window.width() - 24, 640), std::max(window.height() - 16, 540)}; }

void follow(QWidget* sheet) {
    QWidget* parent = sheet->parentWidget();
    // Without a parent there is no window to follow, and the sheet keeps its own size.
    if (!parent) return;
    QWidget* window = parent->window();
    sheet->setFixedSize(over(window->size()));
    new WindowWatch(sheet, window);
}

}  // namespace zendry::sheetsize
