#include "core/jobs/FileSize.hpp"

#include "core/jobs/ZendryError.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zendry {

int64_t fileSize(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        throw ZendryError("The file \"" + path.filename().string() + "\" couldn't be read: " + std::strerror(err) + ".");
    }
    if (!S_ISREG(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace zendry
