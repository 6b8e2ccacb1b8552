/*
 * Opens and closes one sheet so that it matches what `wanted_` answers. refresh() makes every
 * decision and runs when the owner calls it, after the window is shown and after a blocking dialog
 * finishes. sheet_ doubles as the mark of who ended a sheet: it is cleared before a close from
 * here, so only a sheet that ended by itself is reported.
 */
#include "app/common/SheetPresenter.hpp"

#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace zendry {

SheetPresenter::SheetPresenter(QWidget& window, std::function<bool()> wanted, std::function<QDialog*(QWidget&)> make,
                               std::function<void()> dismissed)
    : QObject(&window), window_(window), wanted_(std::move(wanted)), make_(std::move(make)),
      dismissed_(std::move(dismissed)) {
    window.installEventFilter(this);
}

bool SheetPresenter::eventFilter(QObject*, QEvent* event) {
    // A sheet wanted while the window was closed opens with it.
    if (event->type() == QEvent::Show) QTimer::singleShot(0, this, &SheetPresenter::refresh);
    return false;
}

void SheetPresenter::refresh() {
    const bool wanted = wanted_();
    if (!wanted && sheet_) {
        QDialog* gone = sheet_;
        // Cleared before close(), which can emit finished at once; the handler below then sees
        // another value and reports no dismissal.
        sheet_ = nullptr;
        gone->close();
        gone->deleteLater();
        return;
    }
    if (!wanted || sheet_ || !window_.isVisible()) return;
    // One sheet at a time over the window: another one showing first is waited for.
    for (QDialog* other : window_.findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (!other->isVisible() || other->windowModality() == Qt::NonModal) continue;
        // Queued, so the other dialog is done closing before this looks again; unique, so repeated
        // refreshes while waiting do not pile up connections.
        connect(other, &QDialog::finished, this, &SheetPresenter::refresh,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
        return;
    }
    QDialog* sheet = make_(window_);
    sheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet_ != sheet) return;
        // Cleared before the callback, so a refresh() made from it can open the next sheet.
        sheet_ = nullptr;
        sheet->deleteLater();
        if (dismissed_) dismissed_();
    });
    sheet->open();
}

}  // namespace zendry
