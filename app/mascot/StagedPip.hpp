#pragma once

#include <QWidget>

namespace zendry {

// The mascot's place in the window at a size in points. Its artwork and motion are not built yet: it
// keeps its place and draws nothing.
class StagedPip : public QWidget {
    Q_OBJECT

public:
    StagedPip(int size, double motionScale, QWidget* parent = nullptr) : QWidget(parent), motionScale_(motionScale) {
        setFixedSize(size, size);
        setAccessibleName("Zendry");
    }
    double motionScale() const { return motionScale_; }

private:
    double motionScale_;
};

}  // namespace zendry
