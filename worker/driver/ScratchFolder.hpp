#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/FileDescriptor.hpp"

namespace zendry {

// The work item's scratch folder, held open. Everything the worker writes or deletes there goes through this
// descriptor, so a folder swapped for a link after the check is never written through.
class ScratchFolder {
public:
    // Opens the folder without following a link; never throws. Whether it may be used is `problem()`.
    explicit ScratchFolder(const std::filesystem::path& path);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Why the folder may not be used (not a real folder, not the worker's, not mode 0700), or none.
    const std::optional<std::string>& problem() const { return problem_; }
    // The open folder; throws ZendryError "Invalid scratch folder" when it may not be used.
    int descriptor() const;
    // True when `file` names an entry of this folder (its parent folder is this one, links resolved).
    bool holds(const std::filesystem::path& file) const;

    // Opens an entry of the folder for writing, always a new file of ours (mode 0600): whatever stood under the
    // name is removed first, never followed. Appending keeps an existing entry only when it is a plain file
    // with one link. Not open, and errno, on failure (also when the folder may not be used).
    platform::FileDescriptor openForWriting(const std::string& name, bool append) const;
    // Before a tool runs: every entry of this folder that an argument names (alone or as name=path) and
    // that is not a plain file with one link (a link, FIFO or hard link planted there) is removed, so the tool
    // reads and writes only files of ours.
    void clearPlanted(const std::vector<std::string>& arguments) const;
    // Writes a whole entry aside and renames it into place; false on any failure.
    bool writeAtomically(const std::string& name, const std::string& bytes) const;

    static constexpr const char* invalid = "Invalid scratch folder";

private:
    std::filesystem::path path_;
    platform::FileDescriptor fd_;
    std::optional<std::string> problem_;
};

}  // namespace zendry
