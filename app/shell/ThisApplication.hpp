#pragma once

#include "core/presentation/ApplicationInfo.hpp"

namespace zendry {

// This build's own facts, compiled in: the display version ("dev" when the build gave none) and the
// build number ("0" when none). No update feed or key yet: this build takes no updates.
const ApplicationInfo& thisApplication();

}  // namespace zendry
