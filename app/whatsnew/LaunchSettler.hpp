#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace zendry {

class WhatsNewController;

// Asks for the launch decision a second after the watched content is shown, with whether the job list is empty
// then. A wait cut short (the content hidden or gone first) decides at once, so the decision is never skipped.
class LaunchSettler : public QObject {
    Q_OBJECT

public:
    static constexpr int delayMilliseconds = 1000;

    LaunchSettler(WhatsNewController& whatsNew, QWidget& content, std::function<bool()> listIsEmpty);
    ~LaunchSettler() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void settle();

    WhatsNewController& whatsNew_;
    std::function<bool()> listIsEmpty_;
    QTimer wait_;
};

}  // namespace zendry
