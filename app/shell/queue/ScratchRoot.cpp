#include "app/shell/queue/ScratchRoot.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/ZendryError.hpp"
#include "core/text/Phrase.hpp"
#include "core/text/Sentence.hpp"

namespace zendry {

namespace fs = std::filesystem;

bool ScratchRoot::isPrivateFolder(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

ScratchRoot ScratchRoot::make(const fs::path& temporaryFolder, const NameMaker& newName) {
    ScratchRoot root;
    root.temporaryFolder_ = temporaryFolder;
    for (int attempt = 0; attempt < 2; ++attempt) {
        root.path_ = newName(temporaryFolder);
        // No parents: a temporary folder that is missing is not ours to make. The umask may take bits
        // away, never add them, so a folder that we made and that is not exactly 0700 is set right.
        if (::mkdir(root.path_.c_str(), 0700) != 0) continue;
        ::chmod(root.path_.c_str(), 0700);
        if (isPrivateFolder(root.path_)) {
            root.usable_ = true;
            return root;
        }
    }
    return root;
}

std::string ScratchRoot::unavailableSentence() const {
    return catalogue::phrase(Sentence::privateFolderUnavailable).text({temporaryFolder_.string()}, Language::english);
}

void ScratchRoot::makeItemFolder(const fs::path& folder) const {
    if (!usable_ || !isPrivateFolder(path_)) throw ZendryError(unavailableSentence());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        throw ZendryError("The folder “" + folder.filename().string() + "” couldn’t be created: " + std::strerror(error));
    }
    // The worker refuses a folder that others could read, so the umask must not leave it at less than 0700.
    ::chmod(folder.c_str(), 0700);
}

}  // namespace zendry
