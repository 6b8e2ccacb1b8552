#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/jobs/Job.hpp"

namespace zendry {

// This run's private scratch root in the temporary folder, and the work-item folders in it. The root is
// made by one exclusive mkdir and then checked with lstat (a folder of ours, mode 0700), so nothing that
// another user planted there, and no link, is ever worked in.
class ScratchRoot {
public:
    using NameMaker = std::function<std::filesystem::path(const std::filesystem::path& temporaryFolder)>;

    // Tries a fresh name, and once more under another name; `usable()` is false when both fail.
    static ScratchRoot make(const std::filesystem::path& temporaryFolder, const NameMaker& newName);

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& temporaryFolder() const { return temporaryFolder_; }
    bool usable() const { return usable_; }
    // The sentence every item fails with when the root is not usable.
    std::string unavailableSentence() const;

    // A fresh folder for one work item (mode 0700; a leftover of an earlier run of the same item is
    // removed first). Throws ZendryError when the root is not usable or the folder cannot be made.
    void makeItemFolder(const std::filesystem::path& folder) const;

    // A folder of our own, not a link, mode 0700.
    static bool isPrivateFolder(const std::filesystem::path& folder);

private:
    std::filesystem::path temporaryFolder_;
    std::filesystem::path path_;
    bool usable_ = false;
};

}  // namespace zendry
