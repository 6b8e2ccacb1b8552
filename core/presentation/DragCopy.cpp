/*
 * Keeps a properly named copy of a job's artifact under root/drag/job for dragging out. make
 * reuses a matching copy, or else empties the job's folder and links or copies the artifact in;
 * remove deletes that folder, and isDragCopy recognises paths beneath the drag folder.
 */
#include "core/presentation/DragCopy.hpp"

#include "base/ZendryError.hpp"
#include "core/files/PathName.hpp"
#include "core/jobs/Publication.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry::dragcopy {

namespace fs = std::filesystem;

namespace {

std::string resolved(const fs::path& p) {
    // The weak form accepts a path whose last parts do not exist yet; on an error the path is only
    // tidied as text.
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : r).string();
}

[[noreturn]] void fail(int error) { throw ZendryError(std::string("The copy couldn't be prepared for dragging: ") + std::strerror(error) + "."); }

bool sameFile(const fs::path& a, const fs::path& b) {
    // lstat does not follow a link at the target, so a symbolic link there is never taken for the
    // copy.
    struct stat sa {}, sb {};
    if (::lstat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode)) return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    // A byte copy made earlier of the same artifact.
    return sa.st_size == sb.st_size && sa.st_mtim.tv_sec >= sb.st_mtim.tv_sec;
}

}  // namespace

fs::path folder(const fs::path& root) { return root / "drag"; }

fs::path make(const Candidate& candidate, const std::string& sourceName, const fs::path& root, const Uuid& job) {
    const fs::path dir = folder(root) / job.string();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) fail(ec.value());
    ::chmod(folder(root).c_str(), 0700);
    ::chmod(dir.c_str(), 0700);

    const fs::path artifact = candidate.artifact();
    const std::string name = publication::copyName(sourceName, pathExtension(artifact.string()), 0,
                                                   publication::Naming::besideOriginal);
    const fs::path target = dir / name;
    // This must come before the folder is emptied, or a copy that could be reused would be
    // deleted.
    if (sameFile(target, artifact)) return target;

    // Another copy of this job was dragged before: it goes, so that one copy per job remains.
    for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);

    // A hard link needs no second set of data; where it cannot be made, for instance across file
    // systems, the bytes are copied.
    if (::link(artifact.c_str(), target.c_str()) == 0) return target;
    if (int e = publication::copyExclusive(artifact, target)) fail(e);
    return target;
}

void remove(const fs::path& root, const Uuid& job) {
    // Errors are dropped, so removal is best effort.
    std::error_code ec;
    fs::remove_all(folder(root) / job.string(), ec);
}

bool isDragCopy(const fs::path& path, const fs::path& root) {
    // The closing slash stops a sibling such as "dragon" from matching "drag".
    const std::string prefix = resolved(folder(root)) + "/";
    return resolved(path).rfind(prefix, 0) == 0;
}

}  // namespace zendry::dragcopy
