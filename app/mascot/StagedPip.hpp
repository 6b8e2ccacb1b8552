#pragma once

#include <QWidget>

namespace zendry {

// The mascot's place in the window at a size in points. Its poses and motion are not built yet: it
// draws the bird of the application's icon, still.
class StagedPip : public QWidget {
    Q_OBJECT

public:
    StagedPip(int size, double motionScale, QWidget* parent = nullptr) : QWidget(parent), motionScale_(motionScale) {
        setFixedSize(size, size);
        setAccessibleName("Zendry");
    }
    double motionScale() const { return motionScale_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double motionScale_;
};

}  // namespace zendry
