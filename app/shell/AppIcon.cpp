/*
 * Builds one icon from eight embedded PNG files, 16 to 512 pixels square.
 */
#include "app/shell/AppIcon.hpp"

namespace zendry::appicon {

QIcon icon() {
    QIcon icon;
    for (int n : {16, 24, 32, 48, 64, 128, 256, 512})
        icon.addFile(QStringLiteral(":/zendry/desktop/hicolor/%1x%1/zendry.png").arg(n), QSize(n, n));
    return icon;
}

}  // namespace zendry::appicon
