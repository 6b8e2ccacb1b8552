#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "app/mascot/Zuv.hpp"

namespace zendry {

class PipStage;


// The bird at the stage's pose, taking size × size in the layout. The drawing lives in an overlay on the
// window with room around the frame, so a hop or a lean is not cut off at the frame's edge.
class StagedPip : public QWidget {
    Q_OBJECT

public:
    StagedPip(PipStage& stage, int size, double motionScale, QWidget* parent = nullptr);
    ~StagedPip() override;

    Zuv* drawing() const { return drawing_; }
    double motionScale() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void place();

    PipStage& stage_;
    int overdraw_;
    QPointer<Zuv> drawing_;
    std::vector<QPointer<QWidget>> watched_;
};

}  // namespace zendry
