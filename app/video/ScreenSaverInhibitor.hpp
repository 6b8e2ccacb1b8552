#pragma once

#include <QObject>

#include <cstdint>
#include <optional>

namespace zendry {

// Keeps the screensaver away while the video comparison plays, through the desktop's
// org.freedesktop.ScreenSaver service on the session bus. Without a bus or the service it does nothing.
class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    ScreenSaverInhibitor();
    ~ScreenSaverInhibitor() override;

    void inhibit();
    void release();

private:
    bool wanted_ = false;
    bool asking_ = false;
    std::optional<uint32_t> cookie_;
};

}  // namespace zendry
