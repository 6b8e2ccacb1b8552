/*
 * Saves an artifact into a folder under a name that no existing file holds. The artifact is first
 * copied to a hidden temporary in that folder, then candidate names are tried in turn with calls
 * that refuse to overwrite. A taken name moves on to the next attempt number, while a file system
 * that cannot do one kind of placement moves on to the next kind with the same name. Failures
 * travel as errno values until they are turned into the sentence that the thrown ZendryError
 * carries.
 */
#include "core/jobs/Publication.hpp"

#include "base/ZendryError.hpp"
#include "core/files/DiskSpace.hpp"
#include "core/files/PathName.hpp"
#include "core/jobs/Uuid.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/text/UnicodeText.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <unicode/utf8.h>
#include <vector>

namespace zendry::publication {

namespace {

constexpr size_t kPiece = 4'194'304;

// Copies the open source into the open destination; 0 or an errno.
int copyBytes(int in, int out) {
    if (!platform::copyAll(in, out, kPiece)) return errno;
    // A delayed write error, such as a full disk, may surface only at the sync, so the copy counts
    // as good only after it.
    if (::fsync(out) != 0) return errno;
    return 0;
}

std::string baseName(const std::string& sourceName) { return deletingPathExtension(lastPathComponent(sourceName)); }

// A name's characters with the bytes each counts for: the characters of its UTF-8 stretches by their NFD
// bytes, and every byte that belongs to no UTF-8 character (a Linux name is bytes) as one byte of its own,
// kept as it is.
struct NamePiece {
    std::string bytes;
    int64_t counted = 0;
};

// Joined in order, the pieces give the name back, so cutting between two of them never splits a
// character. For the bytes a, 0xFF, b the result is three pieces, each counted as 1.
std::vector<NamePiece> namePieces(const std::string& name) {
    std::vector<NamePiece> pieces;
    auto addText = [&](std::string_view text) {
        if (text.empty()) return;
        for (std::string& cluster : unicodetext::graphemeClusters(text)) {
            // The counted length can exceed the stored one: a precomposed "é" is 2 bytes here but
            // counts 3, as "e" plus a combining accent.
            const auto counted = static_cast<int64_t>(unicodetext::nfdUtf8Length(cluster));
            pieces.push_back({std::move(cluster), counted});
        }
    };
    const auto* b = reinterpret_cast<const uint8_t*>(name.data());
    const auto n = static_cast<int32_t>(name.size());
    int32_t stretch = 0;
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past what it read and gives a negative value for an ill-formed sequence,
        // so the bad bytes are those from start up to i.
        U8_NEXT(b, i, n, c);
        if (c >= 0) continue;
        addText(std::string_view(name).substr(stretch, start - stretch));
        for (int32_t k = start; k < i; ++k) pieces.push_back({std::string(1, name[k]), 1});
        stretch = i;
    }
    // The text after the last bad byte has nothing behind it to flush it; a wholly valid name is
    // handled by this call alone.
    addText(std::string_view(name).substr(stretch));
    return pieces;
}

}  // namespace

// For "photo.jpg" saved as "png" beside the original, attempt 0 gives "photo-zendry.png" and
// attempt 1 gives "photo-zendry-1.png". With originalName, attempt 0 gives "photo.png".
std::string copyName(const std::string& sourceName, const std::string& artifactExtension, int attempt,
                     Naming naming) {
    const std::string base = baseName(sourceName);
    std::string suffix = naming == Naming::besideOriginal ? "-zendry" : "";
    if (attempt != 0) suffix += "-" + std::to_string(attempt);
    if (!artifactExtension.empty()) suffix += "." + artifactExtension;
    const auto suffixBytes = static_cast<int64_t>(unicodetext::nfdUtf8Length(suffix));
    const std::vector<NamePiece> pieces = namePieces(base);
    int64_t whole = suffixBytes;
    for (const NamePiece& piece : pieces) whole += piece.counted;
    if (whole <= nameByteLimit) return base + suffix;
    // The suffix is kept whole and only the base gives way. "-zendry.png" takes 11 bytes, which
    // leaves 244, so a base of 300 ASCII letters is cut to 244.
    const int64_t room = nameByteLimit - suffixBytes;
    std::string shortened;
    int64_t used = 0;
    for (const NamePiece& piece : pieces) {
        // Stopping at the first piece that does not fit, rather than trying shorter ones after it,
        // keeps the result a true beginning of the base.
        if (used + piece.counted > room) break;
        shortened += piece.bytes;
        used += piece.counted;
    }
    if (shortened.empty()) shortened = "copy";
    return shortened + suffix;
}

const std::string& saveSentence(int error) {
    if (diskspace::isOutOfSpace(error)) return refusals::saveDiskFull();
    if (error == EACCES || error == EPERM || error == EROFS) return refusals::saveNotAllowed();
    return refusals::saveFailed();
}

namespace {
// The errno of the first system error in the chain of nested errors, at most 8 deep.
std::optional<int> firstErrno(const std::exception& e, int depth) {
    if (depth >= 8) return std::nullopt;
    // The outermost system error wins; the nested ones are unwrapped by rethrowing, as a nested
    // exception can be reached in no other way.
    if (auto se = dynamic_cast<const std::system_error*>(&e)) return se->code().value();
    if (auto n = dynamic_cast<const std::nested_exception*>(&e); n && n->nested_ptr()) {
        try {
            std::rethrow_exception(n->nested_ptr());
        } catch (const std::exception& inner) {
            return firstErrno(inner, depth + 1);
        } catch (...) {
        }
    }
    return std::nullopt;
}
}  // namespace

// Lack of space is asked of the exception as a whole first; only then does the errno found in its
// chain choose the sentence.
std::string saveSentence(const std::exception& error) {
    if (diskspace::isOutOfSpace(error)) return refusals::saveDiskFull();
    if (auto e = firstErrno(error, 0)) return saveSentence(*e);
    return refusals::saveFailed();
}

int copyExclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The destination is opened before the source, so a taken name is reported as EEXIST before
    // anything is read. This early return also skips the unlink below, which would otherwise
    // remove a file that this call did not create.
    platform::FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.isOpen()) return errno;
    platform::FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    int error = in.isOpen() ? copyBytes(in.get(), out.get()) : errno;
    in.close();
    // An error on close counts only when nothing failed earlier, so the first cause is the one
    // reported.
    if (!out.close() && error == 0) error = errno;
    if (error != 0) ::unlink(to.c_str());
    return error;
}

// Renaming and linking use up the temporary. Copy mode reads the artifact instead and leaves the
// temporary for the caller to remove.
PlacementResult placeCopy(const std::filesystem::path& temporary, const std::filesystem::path& artifact,
                          const std::filesystem::path& destination, PlacementMode mode) {
    using K = PlacementResult::Kind;
    switch (mode) {
        case PlacementMode::rename: {
            // RENAME_NOREPLACE makes the check for a free name and the move one step; a plain
            // rename would silently replace a file created in between.
            if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
                return {K::placed};
            const int e = errno;
            if (e == EEXIST) return {K::nameTaken};
            // These errors mean that the kernel or file system does not offer the flag, not that
            // the save failed, so a hard link is tried next.
            if (e == EINVAL || e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS) return {K::tryMode, PlacementMode::hardLink};
            throw ZendryError(saveSentence(e));
        }
        case PlacementMode::hardLink: {
            // Like the rename above, link refuses an existing name with EEXIST. Until the unlink
            // the file has both names.
            if (::link(temporary.c_str(), destination.c_str()) == 0) {
                ::unlink(temporary.c_str());
                return {K::placed};
            }
            const int e = errno;
            if (e == EEXIST) return {K::nameTaken};
            // link reports EPERM where the file system has no hard links, and EMLINK when the file
            // has reached its limit of names; a byte copy can still work in both cases.
            if (e == ENOTSUP || e == EOPNOTSUPP || e == EPERM || e == EMLINK) return {K::tryMode, PlacementMode::copy};
            throw ZendryError(saveSentence(e));
        }
        case PlacementMode::copy: {
            const int e = copyExclusive(artifact, destination);
            if (e == 0) return {K::placed};
            if (e == EEXIST) return {K::nameTaken};
            throw ZendryError(saveSentence(e));
        }
    }
    throw ZendryError(refusals::saveFailed());
}

std::filesystem::path save(const std::filesystem::path& artifact, const std::string& sourceName,
                           const std::filesystem::path& folder, Naming naming) {
    const std::string extension = pathExtension(artifact.string());
    // The temporary must be in the destination folder, because neither a rename nor a hard link
    // can cross file systems.
    const auto temporary = folder / (".zendry-" + Uuid::random().string() + ".tmp");
    // The remover is not set up yet at this point, and need not be: a failed copyExclusive has
    // already removed its own file.
    if (int e = copyExclusive(artifact, temporary)) throw ZendryError(saveSentence(e));
    struct TemporaryRemover {
        const std::filesystem::path& path;
        // Runs on every way out, exceptions included. After a rename or link the name is already
        // gone and the failing unlink is ignored.
        ~TemporaryRemover() { ::unlink(path.c_str()); }
    } remover{temporary};

    PlacementMode mode = PlacementMode::rename;
    // Only a taken name advances the attempt. A change of mode repeats the same name, and can
    // happen at most twice because copy mode never asks for another, so the loop ends.
    for (int attempt = 0; attempt < attemptLimit;) {
        const auto destination = folder / copyName(sourceName, extension, attempt, naming);
        const PlacementResult r = placeCopy(temporary, artifact, destination, mode);
        switch (r.kind) {
            case PlacementResult::Kind::placed: return destination;
            case PlacementResult::Kind::nameTaken: ++attempt; break;
            case PlacementResult::Kind::tryMode: mode = r.mode; break;
        }
    }
    throw ZendryError(refusals::saveNamesTaken());
}

}  // namespace zendry::publication
