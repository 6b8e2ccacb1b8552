/*
 * Measures a file through stat and turns a failure into a ZendryError whose sentence names only
 * the last path component, not the folders above it.
 */
#include "core/jobs/FileSize.hpp"

#include "core/jobs/ZendryError.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace zendry {

int64_t fileSize(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, since building the string below may change errno.
        const int err = errno;
        const std::string name = "The file “" + path.filename().string() + "” couldn’t be opened";
        if (err == ENOENT || err == ENOTDIR) throw ZendryError(name + " because there is no such file.");
        if (err == EACCES || err == EPERM) throw ZendryError(name + " because you don’t have permission to view it.");
        throw ZendryError(name + ".");
    }
    if (!S_ISREG(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace zendry
