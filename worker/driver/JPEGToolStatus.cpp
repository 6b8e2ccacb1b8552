/*
 * Settles a JPEG tool's exit status by itself where it can, and decodes the JPEG it is given only
 * for the one status that leaves doubt.
 */
#include "worker/driver/JPEGToolStatus.hpp"

#include "platform/image/JpegWarnings.hpp"

#include <chrono>

namespace zendry::jpegtoolstatus {

namespace {
// libjpeg-turbo's and mozjpeg's EXIT_WARNING.
constexpr int kWarned = 2;
}  // namespace

bool succeeded(int status, const std::filesystem::path& jpeg) {
    if (status == 0) return true;
    if (status != kWarned) return false;
    return platform::jpegFileDecodesWhole(jpeg, std::chrono::steady_clock::now() + std::chrono::seconds(8));
}

}  // namespace zendry::jpegtoolstatus
