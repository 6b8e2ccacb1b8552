#include "core/jobs/WorkerFile.hpp"

#include "core/jobs/FileSize.hpp"
#include "core/jobs/PlainFile.hpp"
#include "base/ZendryError.hpp"
#include "platform/process/NewFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace zendry::workerfile {

namespace {

std::string failure(const std::string& what, const std::filesystem::path& path, int err) {
    return "The file “" + path.filename().string() + "” couldn’t be " + what + ": " + std::strerror(err) + ".";
}

bool writeAll(int fd, std::string_view bytes) { return platform::writeAll(fd, bytes.data(), bytes.size()); }

// Closes a neighbouring file whose writing went `ok` (else failed with `error`) and renames it over the path;
// 0, or the error number of the first failure, after which the neighbour is gone.
int closeAndRename(int fd, bool ok, int error, const std::filesystem::path& neighbour, const std::filesystem::path& path) {
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(neighbour.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (ok) return 0;
    ::unlink(neighbour.c_str());
    return error;
}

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
    const bool ok = writeAll(fd, bytes);
    if (const int err = closeAndRename(fd, ok, errno, temporary, path); err != 0)
        throw ZendryError(failure("saved", path, err));
}

std::string reservedName(std::string_view name) { return "." + std::string(name) + ".reserved"; }

std::optional<Reservation> Reservation::make(const std::filesystem::path& path) {
    const std::filesystem::path reserved = path.parent_path() / reservedName(path.filename().string());
    const int fd = platform::createNewFile(reserved);
    if (fd < 0) return std::nullopt;
    // posix_fallocate writes the blocks itself where the file system cannot allocate them.
    if (const int error = ::posix_fallocate(fd, 0, limitBytes); error != 0) {
        ::close(fd);
        ::unlink(reserved.c_str());
        errno = error;
        return std::nullopt;
    }
    return Reservation(fd, reserved, path);
}

Reservation::Reservation(int fd, std::filesystem::path reserved, std::filesystem::path path)
    : fd_(fd), reserved_(std::move(reserved)), path_(std::move(path)) {}

Reservation::Reservation(Reservation&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), reserved_(std::move(other.reserved_)), path_(std::move(other.path_)) {}

Reservation::~Reservation() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(reserved_.c_str());
}

bool Reservation::commit(std::string_view bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // Written over the allocated blocks, then cut to its length: nothing here asks the disk for more room.
    errno = 0;
    const bool ok = static_cast<int64_t>(bytes.size()) < limitBytes && ::lseek(fd_, 0, SEEK_SET) == 0 &&
                    writeAll(fd_, bytes) && ::ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
    const int error = closeAndRename(std::exchange(fd_, -1), ok, ok ? 0 : (errno != 0 ? errno : EFBIG), reserved_, path_);
    if (error != 0) errno = error;
    return error == 0;
}

}  // namespace zendry::workerfile
