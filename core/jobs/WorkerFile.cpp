#include "core/jobs/WorkerFile.hpp"

#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/files/PlainFile.hpp"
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
int closeAndRename(platform::FileDescriptor fd, bool ok, int error, const std::filesystem::path& neighbour,
                   const std::filesystem::path& path) {
    if (!fd.close() && ok) {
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
    platform::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.isOpen()) throw ZendryError(failure("saved", path, errno));
    const bool ok = writeAll(fd.get(), bytes);
    const int err = errno;
    if (!fd.close() && ok) throw ZendryError(failure("saved", path, errno));
    if (!ok) throw ZendryError(failure("saved", path, err));
}

void writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    platform::FileDescriptor fd(::mkstemp(temporary.data()));
    if (!fd.isOpen()) throw ZendryError(failure("saved", path, errno));
    // The rename alone makes the file appear whole to a reader; it lives in a scratch folder that a crash
    // sweeps, so no fsync (on a busy disk one waits for everyone's writes).
    const bool ok = writeAll(fd.get(), bytes);
    if (const int err = closeAndRename(std::move(fd), ok, errno, temporary, path); err != 0)
        throw ZendryError(failure("saved", path, err));
}

std::string reservedName(std::string_view name) { return "." + std::string(name) + ".reserved"; }

std::optional<Reservation> Reservation::make(const std::filesystem::path& path) {
    const std::filesystem::path reserved = path.parent_path() / reservedName(path.filename().string());
    platform::FileDescriptor fd(platform::createNewFile(reserved));
    if (!fd.isOpen()) return std::nullopt;
    // posix_fallocate writes the blocks itself where the file system cannot allocate them.
    if (const int error = ::posix_fallocate(fd.get(), 0, limitBytes); error != 0) {
        fd.close();
        ::unlink(reserved.c_str());
        errno = error;
        return std::nullopt;
    }
    return Reservation(std::move(fd), reserved, path);
}

Reservation::Reservation(platform::FileDescriptor fd, std::filesystem::path reserved, std::filesystem::path path)
    : fd_(std::move(fd)), reserved_(std::move(reserved)), path_(std::move(path)) {}

Reservation::Reservation(Reservation&& other) noexcept = default;

Reservation::~Reservation() {
    if (!fd_.isOpen()) return;
    fd_.close();
    ::unlink(reserved_.c_str());
}

bool Reservation::commit(std::string_view bytes) {
    if (!fd_.isOpen()) {
        errno = EBADF;
        return false;
    }
    // Written over the allocated blocks, then cut to its length: nothing here asks the disk for more room.
    errno = 0;
    const bool ok = static_cast<int64_t>(bytes.size()) < limitBytes && ::lseek(fd_.get(), 0, SEEK_SET) == 0 &&
                    writeAll(fd_.get(), bytes) && ::ftruncate(fd_.get(), static_cast<off_t>(bytes.size())) == 0;
    const int error = closeAndRename(std::move(fd_), ok, ok ? 0 : (errno != 0 ? errno : EFBIG), reserved_, path_);
    if (error != 0) errno = error;
    return error == 0;
}

}  // namespace zendry::workerfile
