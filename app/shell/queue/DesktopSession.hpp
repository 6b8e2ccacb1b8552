#pragma once

#include <QDBusConnection>

#include <filesystem>
#include <functional>

#include "core/presentation/WorkActivity.hpp"

namespace zendry::desktopsession {

// Keeps the machine from idling into sleep: logind's "idle:sleep" block inhibitor, held as long as the
// returned token lives (closing its descriptor ends it). An empty token when there is no system bus.
WorkActivity::Token inhibitIdle(const std::string& reason);
void endInhibitor(WorkActivity::Token token);

// Shows the file selected in the file manager (org.freedesktop.FileManager1). Without one on the session
// bus (or when it answers with an error), `orElse` gets the file's folder, later, on the calling thread.
void reveal(const std::filesystem::path& file, std::function<void(const std::filesystem::path& folder)> orElse = {},
            QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace zendry::desktopsession
