#include "core/jobs/WorkerFile.hpp"

#include "core/jobs/FileSize.hpp"
#include "core/jobs/PlainFile.hpp"
#include "core/jobs/ZendryError.hpp"
#include "platform/process/NewFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zendry::workerfile {

namespace {

std::string failure(const std::string& what, const std::filesystem::path& path, int err) {
    return "The file “" + path.filename().string() + "” couldn’t be " + what + ": " + std::strerror(err) + ".";
}

bool writeAll(int fd, std::string_view bytes) { return platform::writeAll(fd, bytes.data(), bytes.size()); }

}  // namespace

std::optional<std::string> read(const std::filesystem::path& path) {
    if (fileSize(path) >= limitBytes) return std::nullopt;
    plainfile::Contents contents = plainfile::read(path, limitBytes - 1);
    if (contents.tooLarge) return std::nullopt;
    if (!contents.text) throw ZendryError(failure("opened", path, contents.error));
    return std::move(contents.text);
}

void writePlain(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw ZendryError(failure("saved", path, errno));
    const bool ok = writeAll(fd, bytes);
    const int err = errno;
    if (::close(fd) != 0 && ok) throw ZendryError(failure("saved", path, errno));
    if (!ok) throw ZendryError(failure("saved", path, err));
}

void writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw ZendryError(failure("saved", path, errno));
    // The rename alone makes the file appear whole to a reader; it lives in a scratch folder that a crash
    // sweeps, so no fsync (on a busy disk one waits for everyone's writes).
    bool ok = writeAll(fd, bytes);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        throw ZendryError(failure("saved", path, err));
    }
}

}  // namespace zendry::workerfile
