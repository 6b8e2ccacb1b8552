#pragma once

#include <QSize>

class QWidget;

namespace zendry::sheetsize {

// A sheet over the window follows the window's size but is never smaller than 640 × 540.
QSize over(QSize window);

// Sizes `sheet` over its parent's window now and again whenever that window is resized, for as long as
// the sheet lives. In between its size is fixed: neither the user nor the window manager makes it smaller
// than its content needs.
void follow(QWidget* sheet);

}  // namespace zendry::sheetsize
