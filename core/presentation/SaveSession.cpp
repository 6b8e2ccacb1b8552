/*
 * Decides where each copy of a save command is written: beside its original when that folder is
 * writable and not temporary, otherwise in a folder the user picks. The tests in save run in a
 * fixed order and hand over to askAndPublish, which asks once and keeps the answer in answer_ for
 * the rest of the session. A refusal is kept too, so later saves return cancelled without writing.
 * Writing is left to publish_, and an exception from it becomes a question on the first try and a
 * failed outcome in the picked folder.
 */
#include "core/presentation/SaveSession.hpp"

#include "core/files/PathName.hpp"
#include "core/text/Phrasebook.hpp"
#include "core/text/Presented.hpp"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zendry {

namespace fs = std::filesystem;

namespace {

// Links resolved, ".." and "." removed, with a trailing "/".
std::string folderPath(const fs::path& p) {
    // weakly_canonical resolves the part of the path that exists, so a folder that is not there
    // yet still gets a usable form. On an error the path is only tidied as text.
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(p, ec);
    if (ec) resolved = p.lexically_normal();
    std::string s = resolved.string();
    // The closing slash makes prefix tests stop at a folder name: "/tmp/" matches "/tmp/a/" but
    // not "/tmpfiles/".
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// Every text starts with the empty prefix, so that one is counted as no match.
bool startsWith(const std::string& s, const std::string& prefix) {
    return !prefix.empty() && s.compare(0, prefix.size(), prefix) == 0;
}

// An unset, empty or relative value counts as absent, which lets the callers fall back to their
// defaults.
std::optional<fs::path> environmentPath(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

}  // namespace

std::string SaveSession::Question::message(int copies, Language language) const {
    using catalogue::text;
    const std::string object = text(copies < 2 ? Presented::askCopySingular : Presented::askCopyPlural, language);
    if (kind == Kind::chosen) return text(Presented::askChosen, {object}, language);
    std::string why;
    switch (kind) {
        case Kind::notWritable: why = text(Presented::askNotWritable, language); break;
        case Kind::temporary: why = text(Presented::askTemporary, language); break;
        // Reached by failed alone, because chosen has returned above. The reason gets a full stop
        // when it lacks one, so that it reads as a sentence inside the wrapper text.
        default:
            why = phrasebook::localize(reason, language);
            if (why.empty() || why.back() != '.') why += ".";
            break;
    }
    return text(Presented::askWrapper, {why, object}, language);
}

SaveSession::SaveSession(Ask ask, FolderTest isTemporary, Publish publish, FolderTest isWritable)
    : ask_(std::move(ask)), isTemporary_(std::move(isTemporary)), publish_(std::move(publish)),
      isWritable_(std::move(isWritable)) {
    // Calling an empty std::function throws, so a missing test is replaced here, before any save
    // can use it.
    if (!isWritable_) isWritable_ = [](const fs::path& folder) { return ::access(folder.c_str(), W_OK) == 0; };
}

// A folder the user wants to choose skips both folder tests. With ten originals in a read-only
// folder, the first call asks and the other nine reuse the answer.
SaveSession::Outcome SaveSession::save(const fs::path& artifact, const fs::path& source, bool choosingFolder) {
    if (isCancelled()) return Outcome::cancelled();
    const fs::path folder = source.parent_path();
    if (choosingFolder) return askAndPublish(Question::chosen(), artifact, source);
    if (!isWritable_(folder)) return askAndPublish(Question::notWritable(), artifact, source);
    if (isTemporary_(folder)) return askAndPublish(Question::temporary(), artifact, source);
    try {
        return Outcome::saved(publish_(artifact, lastPathComponent(source.string()), folder,
                                       publication::Naming::besideOriginal));
    } catch (const std::exception& e) {
        return askAndPublish(Question::failed(e.what()), artifact, source);
    }
}

SaveSession::Outcome SaveSession::askAndPublish(const Question& question, const fs::path& artifact,
                                                const fs::path& source) {
    // The outer optional tells whether the user was asked, the inner one whether a folder was
    // picked. An outer value with an empty inner one is the cancelled state.
    if (!answer_) {
        ++questions_;
        answer_ = ask_(question);
    }
    if (!answer_->has_value()) return Outcome::cancelled();
    const fs::path chosen = **answer_;
    // The picked folder can be the original's own, where a copy under the original name would meet
    // the original itself, so the naming of save is used there.
    const auto naming = isSameFolder(chosen, source.parent_path()) ? publication::Naming::besideOriginal
                                                                   : publication::Naming::originalName;
    try {
        return Outcome::saved(publish_(artifact, lastPathComponent(source.string()), chosen, naming));
    } catch (const std::exception& e) {
        // No second question follows a failure here. The answer stays, and the next copy tries the
        // same folder.
        return Outcome::failed(e.what());
    }
}

SaveSession::TemporaryPlaces SaveSession::TemporaryPlaces::ofThisUser() {
    TemporaryPlaces p;
    p.uid = ::getuid();
    if (auto home = environmentPath("HOME")) {
        p.home = *home;
    } else if (const passwd* pw = ::getpwuid(p.uid); pw && pw->pw_dir) {
        // The password entry lies in storage owned by the C library, so its folder is copied into
        // the path at once. If this lookup fails too, home stays empty.
        p.home = pw->pw_dir;
    }
    p.temporaryDirectory = environmentPath("TMPDIR");
    p.runtimeDirectory = environmentPath("XDG_RUNTIME_DIR");
    p.cacheHome = environmentPath("XDG_CACHE_HOME");
    p.dataHome = environmentPath("XDG_DATA_HOME");
    return p;
}

bool SaveSession::isTemporary(const fs::path& folder) { return isTemporary(folder, TemporaryPlaces::ofThisUser()); }

bool SaveSession::isTemporary(const fs::path& folder, const TemporaryPlaces& places) {
    const std::string path = folderPath(folder);
    std::vector<std::string> prefixes = {"/tmp/", "/var/tmp/", "/dev/shm/"};
    for (const auto& p : {places.temporaryDirectory, places.runtimeDirectory})
        if (p) prefixes.push_back(folderPath(*p));
    if (!places.home.empty()) {
        prefixes.push_back(folderPath(places.cacheHome.value_or(places.home / ".cache")));
        prefixes.push_back(folderPath(places.dataHome.value_or(places.home / ".local/share") / "Trash"));
    }
    // A variable set to "/" would make every folder temporary, so that prefix is skipped.
    for (const auto& prefix : prefixes)
        if (prefix != "/" && startsWith(path, prefix)) return true;
    // Trash folders on other mounts, and photo library packages wherever they lie.
    const std::string mountTrash = ".Trash-" + std::to_string(places.uid);
    // Whole names are compared for the trash, such as ".Trash-1000" for user 1000, but only the
    // ending for a library, so "Trip.photoslibrary" matches at any depth.
    for (const auto& part : fs::path(path)) {
        const std::string name = part.string();
        if (name == mountTrash || name == ".Trash") return true;
        const std::string library = ".photoslibrary";
        if (name.size() >= library.size() && name.compare(name.size() - library.size(), library.size(), library) == 0)
            return true;
    }
    return false;
}

// Equal paths are enough, even for folders that do not exist. Otherwise device and inode reveal
// one folder reached by two paths, such as a bind mount, and a failed stat counts as different.
bool SaveSession::isSameFolder(const fs::path& a, const fs::path& b) {
    if (folderPath(a) == folderPath(b)) return true;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace zendry
