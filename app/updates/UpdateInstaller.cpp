/*
 * Puts a downloaded build in place under a root that holds a versions folder, a downloads folder
 * and a link named current. createDownload gives the file to fill, verify checks size and
 * signature, extract unpacks into a staging folder, checkTree runs the unpacked program, and
 * activate renames the folder to its build number and repoints the link. No state is kept between
 * calls and no step checks that the one before it was done, so the caller must keep this order.
 * pointCurrentAt switches back to a kept build, and prune clears out what is left over.
 */
#include "app/updates/UpdateInstaller.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include <algorithm>
#include <deque>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>

#include "app/updates/UpdateFailure.hpp"
#include "platform/crypto/Signature.hpp"

namespace fs = std::filesystem;

namespace zendry::updateinstall {

namespace {

fs::path versionsOf(const fs::path& root) { return root / "versions"; }

// A member name that stays inside the tree: relative, no "." or ".." parts, no empty name.
std::optional<fs::path> safeMember(const char* name) {
    if (!name || !*name) return std::nullopt;
    const fs::path path(name);
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return std::nullopt;
    fs::path clean;
    for (const auto& part : path) {
        const std::string text = part.string();
        // A "." part is dropped, not refused: "./bin/Zendry" becomes "bin/Zendry".
        if (text.empty() || text == ".") continue;
        if (text == "..") return std::nullopt;
        clean /= part;
    }
    // "./" alone leaves nothing to create and is refused like an empty name.
    if (clean.empty()) return std::nullopt;
    return clean;
}

// A link whose target, read from the link's own folder, stays inside the tree.
bool linkStaysInside(const fs::path& member, const char* target) {
    if (!target || !*target) return false;
    const fs::path to(target);
    if (to.is_absolute()) return false;
    // Counts how many folders below the tree's top the target stands. For the link "lib/a/x" the
    // count starts at 2: "../../bin/y" goes 1, 0, 1, 2 and passes, while "../../../etc" reaches -1
    // and is refused.
    int depth = 0;
    for (const auto& part : member.parent_path()) {
        if (!part.empty() && part != ".") ++depth;
    }
    for (const auto& part : to) {
        const std::string text = part.string();
        if (text.empty() || text == ".") continue;
        if (text == "..") {
            // Tested at each step, so a target that leaves the tree and comes back into it is
            // refused as well.
            if (--depth < 0) return false;
        } else {
            ++depth;
        }
    }
    return true;
}

// A folder (and its parents) that the install needs; a failure names its real cause within `step`.
void makeFolder(const fs::path& folder, UpdateText step) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw UpdateFailure(step, causeOf(ec.value()), folder.string() + ": " + ec.message());
    // create_directories accepts a link to a folder; anything else standing there is in the way.
    if (!fs::is_directory(folder, ec)) throw UpdateFailure(step, UpdateText::causeFileInTheWay, folder.string());
}

fs::path privateFolder(const fs::path& parent, const std::string& prefix) {
    makeFolder(parent, UpdateText::couldNotUnpack);
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    // mkdtemp writes the final name into pattern and makes the folder with mode 0700; activate
    // opens it to others later.
    if (!::mkdtemp(pattern.data())) {
        const int error = errno;
        throw UpdateFailure(UpdateText::couldNotUnpack, causeOf(error), pattern + ": " + std::strerror(error));
    }
    return pattern;
}

// `path` resolved physically, one name at a time, following every link the way the system would (also a
// link placed earlier in the archive); names past one that does not exist are taken as written. None for a
// loop of links or a link that cannot be read.
std::optional<fs::path> physical(const fs::path& path) {
    std::deque<fs::path> todo(path.begin(), path.end());
    fs::path done = "/";
    int links = 0;
    bool missing = false;
    while (!todo.empty()) {
        const fs::path part = todo.front();
        todo.pop_front();
        if (part.empty() || part == "/" || part == ".") continue;
        if (part == "..") {
            // Right only because done is already free of links; at "/" it stays at "/".
            done = done.parent_path();
            continue;
        }
        const fs::path next = done / part;
        struct stat st {};
        if (missing || ::lstat(next.c_str(), &st) != 0) {
            missing = true;
            done = next;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        if (++links > 40) return std::nullopt;
        std::error_code ec;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec) return std::nullopt;
        if (target.is_absolute()) done = "/";
        // The target's names go before the rest of the path. An absolute target starts again from
        // "/", and a relative one from the folder that holds the link.
        todo.insert(todo.begin(), target.begin(), target.end());
    }
    return done;
}

bool resolvesInside(const fs::path& path, const fs::path& tree) {
    const auto resolved = physical(path);
    if (!resolved) return false;
    // Compares whole names, not characters, so /r/tree-2 is not taken as inside /r/tree; the tree
    // itself counts as inside. `tree` must already be free of links, because `resolved` is.
    const auto [inTree, inResolved] = std::mismatch(tree.begin(), tree.end(), resolved->begin(), resolved->end());
    return inTree == tree.end();
}

// Every link of the extracted tree, followed to its end: the lexical check of each link alone cannot see a
// chain through links placed before it.
bool everyLinkStaysInside(const fs::path& staged) {
    std::error_code ec;
    const fs::path tree = fs::canonical(staged, ec);
    if (ec) return false;
    // These options do not follow links to folders, so the walk stays in the tree and cannot run
    // in circles.
    fs::recursive_directory_iterator it(staged, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // physical starts from "/", so the path has to be absolute. A link to a name that does not
        // exist passes if that name would lie inside.
        if (it->is_symlink(ec) && !resolvesInside(fs::absolute(it->path()), tree)) return false;
    }
    // A walk cut short by an error has not seen every link, so it counts as a refusal.
    return !ec;
}

void replaceSymlink(const fs::path& root, const std::string& build, UpdateText step) {
    // The new link is made under a name of its own and then renamed over current. The rename is
    // one step, so a program started meanwhile finds either the old build or the new one, never a
    // missing link.
    const fs::path fresh = root / (".current-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove(fresh, ec);
    // The target is relative, for example versions/57, which is the form currentBuild accepts; an
    // absolute one would be read as no build.
    fs::create_symlink(fs::path("versions") / build, fresh, ec);
    if (ec) throw UpdateFailure(step, causeOf(ec.value(), UpdateText::causeNotWritten), ec.message());
    if (::rename(fresh.c_str(), (root / "current").c_str()) != 0) {
        const int error = errno;
        fs::remove(fresh, ec);
        throw UpdateFailure(step, causeOf(error, UpdateText::causeNotWritten), std::strerror(error));
    }
}

}  // namespace

// Eighteen digits fit in a signed 64-bit number. Digits alone also rule out slashes and dots, so
// the text can be used as a folder name.
bool isBuildNumber(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<fs::path> rootOf(const fs::path& executable) {
    std::error_code ec;
    // Follows the current link: /opt/z/current/bin/Zendry becomes /opt/z/versions/57/bin/Zendry,
    // and the root is /opt/z.
    const fs::path exe = fs::canonical(executable, ec);
    if (ec) return std::nullopt;
    // <root>/versions/<build>/bin/Zendry
    const fs::path bin = exe.parent_path();
    const fs::path version = bin.parent_path();
    const fs::path versions = version.parent_path();
    if (bin.filename() != "bin" || versions.filename() != "versions" || !isBuildNumber(version.filename().string()))
        return std::nullopt;
    const fs::path root = versions.parent_path();
    if (!fs::is_symlink(root / "current", ec)) return std::nullopt;
    return root;
}

std::optional<std::string> currentBuild(const fs::path& root) {
    std::error_code ec;
    // Reads the link's text without following it, so a build is named even if its folder is gone.
    const fs::path target = fs::read_symlink(root / "current", ec);
    if (ec) return std::nullopt;
    const std::string build = target.filename().string();
    if (target.parent_path() != "versions" || !isBuildNumber(build)) return std::nullopt;
    return build;
}

Download createDownload(const fs::path& root) {
    const fs::path folder = root / "downloads";
    makeFolder(folder, UpdateText::couldNotDownload);
    ::chmod(folder.c_str(), 0700);
    std::string pattern = (folder / "update-XXXXXX").string();
    // mkostemp creates and opens the file in one step, and O_CLOEXEC keeps child processes from
    // inheriting it. The descriptor passes to the caller with the path; the file stays until it is
    // discarded or prune empties the folder.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw UpdateFailure(UpdateText::couldNotDownload, causeOf(error, UpdateText::causeNotWritten),
                            pattern + ": " + std::strerror(error));
    }
    return {pattern, platform::FileDescriptor(fd)};
}

void verify(const fs::path& archive, int64_t length, const std::string& signatureBase64,
            const std::string& publicKeyBase64) {
    std::error_code ec;
    const auto size = fs::file_size(archive, ec);
    // The cheap test comes before the signature, which needs the whole file. A length of zero or
    // less is refused whatever the file holds.
    if (ec || length <= 0 || static_cast<int64_t>(size) != length)
        throw UpdateFailure(UpdateText::refusedSize);
    if (!platform::signature::verifyFile(archive, signatureBase64, publicKeyBase64))
        throw UpdateFailure(UpdateText::refusedSignature);
}

fs::path extract(const fs::path& root, const fs::path& archive, const std::function<void(double)>& progress) {
    // Unpacked inside versions so that activate can rename it without crossing file systems. The
    // prefix is not a build number, and prune knows it by that name.
    const fs::path staged = privateFolder(versionsOf(root), ".staging-");
    // Always throws; the return type only lets callers write `return refuse(...)`. The half-filled
    // folder is removed first.
    auto refuse = [&](const UpdateFailure& failure) -> fs::path {
        discard(staged);
        throw failure;
    };
    const UpdateFailure damaged(UpdateText::couldNotUnpack, UpdateText::causeDamaged);
    // A failed write names its cause: the disk full, or another error of the system.
    auto notWritten = [&](struct archive* writer) {
        const int error = archive_errno(writer);
        return UpdateFailure(UpdateText::couldNotUnpack, causeOf(error, UpdateText::causeNotWritten),
                             archive_error_string(writer) ? archive_error_string(writer) : "");
    };

    std::unique_ptr<struct archive, decltype(&archive_read_free)> in(archive_read_new(), &archive_read_free);
    std::unique_ptr<struct archive, decltype(&archive_write_free)> out(archive_write_disk_new(), &archive_write_free);
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_gnutar(in.get());
    // No owners, no special bits; never through a link, never "..". Absolute names are refused below before each
    // member is placed under the staging folder.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(in.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK)
        return refuse(damaged);

    std::error_code ec;
    // At least 1, so an empty file does not lead to a division by zero.
    const double total = std::max<double>(1.0, static_cast<double>(fs::file_size(archive, ec)));
    if (progress) progress(0.0);
    int members = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // A warning from the library is not ARCHIVE_OK either and stops the unpacking.
        if (r != ARCHIVE_OK) return refuse(damaged);
        const auto member = safeMember(archive_entry_pathname(entry));
        if (!member) return refuse(UpdateFailure(UpdateText::refusedOutsideMember));
        const mode_t type = archive_entry_filetype(entry);
        // Tested apart from the type, because a hard link can come with the type of a regular
        // file.
        if (archive_entry_hardlink(entry)) return refuse(UpdateFailure(UpdateText::refusedHardLink));
        if (type == AE_IFLNK) {
            if (!linkStaysInside(*member, archive_entry_symlink(entry)))
                return refuse(UpdateFailure(UpdateText::refusedEscapingLink));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return refuse(UpdateFailure(UpdateText::refusedSpecialFile));
        }
        archive_entry_set_pathname(entry, (staged / *member).c_str());
        // Takes away write access for group and others and the set-user and set-group bits: 0777
        // becomes 0755, 0664 becomes 0644, 04755 becomes 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return refuse(UpdateFailure(UpdateText::refusedUnsafePlacement));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int d = archive_read_data_block(in.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF) break;
            if (d != ARCHIVE_OK) return refuse(damaged);
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return refuse(notWritten(out.get()));
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return refuse(notWritten(out.get()));
        ++members;
        // Filter -1 counts bytes read from the archive file before decompression, the same measure
        // as total: 30 MB of 120 MB gives 0.25.
        if (progress) progress(std::min(1.0, static_cast<double>(archive_filter_bytes(in.get(), -1)) / total));
    }
    // Folders get their final modes and times only at the close, so its result counts too.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return refuse(notWritten(out.get()));
    if (members == 0) return refuse(damaged);
    // Waits until everything is unpacked, because a link placed later can change where an earlier
    // one leads. From here on the staging folder is the caller's to activate or discard.
    if (!everyLinkStaysInside(staged)) return refuse(UpdateFailure(UpdateText::refusedEscapingLink));
    if (progress) progress(1.0);
    return staged;
}

// Runs the unpacked program with --version to show that it starts on this system and is the
// expected build. Unlike extract, it leaves the folder in place when it throws, so the caller
// discards it or prune does later.
void checkTree(const fs::path& staged, const std::string& build, std::chrono::milliseconds timeout) {
    std::error_code ec;
    const fs::path app = staged / "bin" / "Zendry";
    const fs::path worker = staged / "libexec" / "zendry" / "ZendryWorker";
    // Links inside the tree are allowed, but the programs themselves must be real files of the tree.
    if (!fs::is_regular_file(fs::symlink_status(app, ec)) || !fs::is_regular_file(fs::symlink_status(worker, ec)))
        throw UpdateFailure(UpdateText::refusedIncomplete);
    QProcess process;
    process.setProgram(QString::fromStdString(app.string()));
    process.setArguments({"--version"});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    // The timeout holds for the start and for the finish separately, so the wait can be twice as
    // long.
    const bool finished = process.waitForStarted(static_cast<int>(timeout.count())) &&
                          process.waitForFinished(static_cast<int>(timeout.count()));
    if (!finished) {
        process.kill();
        // Waits for the killed program to be gone before the caller handles the failure.
        process.waitForFinished(2000);
        throw UpdateFailure(UpdateText::refusedDoesNotStart);
    }
    // "Zendry <version> (<build>)": the build is the last word, in parentheses.
    const QString printed = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // "Zendry 1.4.0 (57)" gives "(57)", which must match build "57" exactly.
    const QString word = printed.section(' ', -1);
    const bool announced = word == QStringLiteral("(%1)").arg(QString::fromStdString(build));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !announced)
        throw UpdateFailure(UpdateText::refusedOtherBuild);
}

std::optional<std::string> activate(const fs::path& root, const fs::path& staged, const std::string& build) {
    if (!isBuildNumber(build)) throw UpdateFailure(UpdateText::refusedBuildNotNumber);
    const auto previous = currentBuild(root);
    // Must come before the leftover is cleared below, which would otherwise delete the folder of
    // the running build.
    if (previous == build) throw UpdateFailure(UpdateText::refusedSameBuild);
    const fs::path target = versionsOf(root) / build;
    std::error_code ec;
    // A folder of this build that is not current is a leftover of an earlier attempt.
    if (fs::exists(fs::symlink_status(target, ec))) fs::remove_all(target, ec);
    ::chmod(staged.c_str(), 0755);
    // Staging and target share the versions folder, so the build appears whole under its number or
    // not at all.
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        const int error = errno;
        discard(staged);
        throw UpdateFailure(UpdateText::couldNotSwitchOn, causeOf(error, UpdateText::causeNotWritten),
                            target.string() + ": " + std::strerror(error));
    }
    try {
        replaceSymlink(root, build, UpdateText::couldNotSwitchOn);
    } catch (...) {
        // replaceSymlink changes current only in its last step, so after a failure the link still
        // names the previous build and the new folder can go.
        discard(target);
        throw;
    }
    // None when current could not be read. The caller needs it to switch back with pointCurrentAt
    // and to have prune keep that build.
    return previous;
}

// Only the text of the number is checked, so the build's folder must still be there; prune keeps
// it when it is passed as `previous`.
void pointCurrentAt(const fs::path& root, const std::string& build) {
    if (!isBuildNumber(build)) throw UpdateFailure(UpdateText::refusedBuildNotNumber);
    replaceSymlink(root, build, UpdateText::couldNotSwitchBack);
}

void prune(const fs::path& root, const std::optional<std::string>& previous) {
    const auto current = currentBuild(root);
    // Without a readable link there is no telling which build is in use, so nothing is deleted.
    if (!current) return;
    std::error_code ec;
    for (fs::directory_iterator it(versionsOf(root), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == *current || (previous && name == *previous)) continue;
        // With current 57 and previous 56, folder 55 and any staging folder go, while a name of
        // another kind stays. An update being downloaded or unpacked would be removed too, so
        // prune must not run during one.
        if (isBuildNumber(name) || name.starts_with(".staging-")) discard(it->path());
    }
    for (fs::directory_iterator it(root / "downloads", ec), end; !ec && it != end; it.increment(ec)) discard(it->path());
}

// Errors are dropped, since this often runs while another failure is being reported. A missing
// path is fine, and a link is removed itself, not what it points to.
void discard(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

}  // namespace zendry::updateinstall
