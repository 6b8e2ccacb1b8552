#pragma once

#include <filesystem>

#include "core/presentation/WorkActivity.hpp"

namespace zendry::desktopsession {

// Keeps the machine from idling into sleep: logind's "idle:sleep" block inhibitor, held as long as the
// returned token lives (closing its descriptor ends it). An empty token when there is no system bus.
WorkActivity::Token inhibitIdle(const std::string& reason);
void endInhibitor(WorkActivity::Token token);

// Shows the file selected in the file manager (org.freedesktop.FileManager1); nothing without one.
void reveal(const std::filesystem::path& file);

}  // namespace zendry::desktopsession
