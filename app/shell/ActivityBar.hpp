#pragma once

#include <QProgressBar>

class QTimer;

namespace zendry {

// A thin progress bar drawn the same on every desktop style: its fraction filled in the accent, or, while
// no fraction is known (an empty range), a short piece sliding to and fro, so that "busy" never looks like
// "done" nor like "not started". It stays a progress bar for accessibility.
class ActivityBar : public QProgressBar {
    Q_OBJECT

public:
    explicit ActivityBar(QWidget* parent = nullptr);
    bool isBusy() const { return minimum() == 0 && maximum() == 0; }
    // Where the sliding piece is, 0...1 of the room it moves in; 0 while not busy.
    double busyPosition() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void follow();

    QTimer* timer_;
    int step_ = 0;
};

}  // namespace zendry
