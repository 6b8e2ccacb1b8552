#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QDialog;
class QWidget;

namespace zendry {

// Keeps one window-modal sheet over a window while a model wants it: opens it once the window is shown, closes it
// when the model no longer wants it, and reports a sheet that went away by itself (Escape, closed).
class SheetPresenter : public QObject {
    Q_OBJECT

public:
    SheetPresenter(QWidget& window, std::function<bool()> wanted, std::function<QDialog*(QWidget&)> make,
                   std::function<void()> dismissed);

    // Call whenever what `wanted` answers may have changed.
    void refresh();
    QDialog* sheet() const { return sheet_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    std::function<bool()> wanted_;
    std::function<QDialog*(QWidget&)> make_;
    std::function<void()> dismissed_;
    QPointer<QDialog> sheet_;
};

}  // namespace zendry
