#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/process/FileDescriptor.hpp"

namespace zendry::updateinstall {

// An updatable install is `<root>/versions/<build>/` with the symlink `<root>/current` pointing to it
// (relative, "versions/<build>"); downloads land in `<root>/downloads/`, staged trees in
// `<root>/versions/.staging-*`. Every step below throws UpdateFailure (a ZendryError) with its sentence when it
// refuses.

// The install root of the program at `executable` (`<root>/versions/<build>/bin/Zendry`), or none when the
// program is not in such a layout (a system prefix, the build stage) and so cannot replace itself.
std::optional<std::filesystem::path> rootOf(const std::filesystem::path& executable);

// The build that `current` points to, or none.
std::optional<std::string> currentBuild(const std::filesystem::path& root);

// A build number is decimal digits only: it becomes a folder name.
bool isBuildNumber(const std::string& text);

// A fresh private file in `<root>/downloads/` (0700), opened for writing.
struct Download {
    std::filesystem::path path;
    platform::FileDescriptor fd;
};
Download createDownload(const std::filesystem::path& root);

// Refuses a download whose size is not `length` or whose Ed25519 signature does not verify against the key.
// Nothing of the archive is read before both hold.
void verify(const std::filesystem::path& archive, int64_t length, const std::string& signatureBase64,
            const std::string& publicKeyBase64);

// Extracts a verified tar archive (any compression) into a new private staging folder and returns it. Only
// folders, regular files and links that stay inside the tree are accepted; names with "..", absolute names,
// hard links, devices, and anything written through a link refuse the whole archive and remove the staging.
// Once it is out, every link of the tree is followed physically (through the links before it too) and one that
// ends outside the tree refuses the archive as well. Failures are UpdateFailure, with the cause that happened.
std::filesystem::path extract(const std::filesystem::path& root, const std::filesystem::path& archive,
                              const std::function<void(double)>& progress);

// Refuses a staged tree unless `bin/Zendry --version` prints `build` and the worker is there.
void checkTree(const std::filesystem::path& staged, const std::string& build,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Moves the staged tree to `versions/<build>` and points `current` at it atomically; returns the build that
// was current before.
std::optional<std::string> activate(const std::filesystem::path& root, const std::filesystem::path& staged,
                                    const std::string& build);

// Points `current` at `build` atomically (also the way back after a failed start).
void pointCurrentAt(const std::filesystem::path& root, const std::string& build);

// Keeps the current version and `previous` (when given); removes older versions, leftover staging and downloads.
void prune(const std::filesystem::path& root, const std::optional<std::string>& previous);

// Removes a file or tree and ignores failures: for clean-up on the way out of a refused install.
void discard(const std::filesystem::path& path);

}  // namespace zendry::updateinstall
