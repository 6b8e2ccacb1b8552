#include "app/common/CentredAlert.hpp"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace zendry {

void centreOver(QWidget& dialog, const QWidget& over) {
    const QRect frame = over.window()->frameGeometry();
    QRect placed = dialog.frameGeometry();
    placed.moveCenter(frame.center());
    dialog.move(dialog.pos() + (placed.topLeft() - dialog.frameGeometry().topLeft()));
}

void presentCentred(QMessageBox& alert, QWidget* over) {
    alert.setWindowTitle(QStringLiteral("Zendry"));
    if (over == nullptr) return;
    // Laid out before it is shown, so that the dialog's own placement centres it at (nearly) its final size;
    // what its first show still changes is put right at the first turn of the event loop.
    alert.ensurePolished();
    alert.adjustSize();
    QTimer::singleShot(0, &alert, [box = QPointer<QMessageBox>(&alert), window = QPointer<QWidget>(over)] {
        if (!box || !window || !box->isVisible()) return;
        const QPoint off = box->frameGeometry().center() - window->window()->frameGeometry().center();
        if (off.manhattanLength() > 2) centreOver(*box, *window);
    });
}

}  // namespace zendry
