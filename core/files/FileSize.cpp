/*
 * Measures a file with stat and turns an errno into a readable sentence, which becomes the text of
 * the ZendryError thrown on failure; an errno other than the missing-file and permission ones gets
 * the sentence without a reason.
 */
#include "core/files/FileSize.hpp"

#include "base/ZendryError.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace zendry {

std::string fileErrorSentence(const std::filesystem::path& path, int error) {
    const std::string name = "The file “" + path.filename().string() + "” couldn’t be opened";
    if (error == ENOENT || error == ENOTDIR) return name + " because there is no such file.";
    if (error == EACCES || error == EPERM) return name + " because you don’t have permission to view it.";
    return name + ".";
}

int64_t fileSize(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw ZendryError(fileErrorSentence(path, errno));
    if (!S_ISREG(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace zendry
