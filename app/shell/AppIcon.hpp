#pragma once

#include <QIcon>

namespace zendry::appicon {

// The application's icon at every size it ships, from inside the program: every window carries it.
QIcon icon();

}  // namespace zendry::appicon
