#include "app/shell/ThisApplication.hpp"

#include <string>

namespace zendry {

const ApplicationInfo& thisApplication() {
    static const ApplicationInfo info = [] {
        ApplicationInfo made;
        made.version = std::string(ZENDRY_DISPLAY_VERSION).empty() ? "dev" : ZENDRY_DISPLAY_VERSION;
        made.build = std::string(ZENDRY_BUILD_NUMBER).empty() ? "0" : ZENDRY_BUILD_NUMBER;
        return made;
    }();
    return info;
}

}  // namespace zendry
