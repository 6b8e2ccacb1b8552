#pragma once

class QMessageBox;
class QWidget;

namespace zendry {

// An alert of the window: its title bar carries the product's name, so a window manager never cuts the
// heading, which the alert shows in full as its bold first line; and once shown at its final size it
// stands centred over the window it belongs to (Qt places a dialog by the size it had before its first
// layout, which left alerts near the window's top-left corner).
void presentCentred(QMessageBox& alert, QWidget* over);
// Centres a shown dialog over a window now.
void centreOver(QWidget& dialog, const QWidget& over);

}  // namespace zendry
