#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/queue/ScratchRoot.hpp"
#include "core/presentation/WorkActivity.hpp"

namespace zendry {

// The Add Files panel as the queue asks for it.
struct FileChoice {
    std::string message;
    std::string prompt;
    std::vector<std::string> extensions;  // the only kinds of file that may be chosen
};

// The folder panel of a save.
struct FolderChoice {
    std::string message;
    std::string prompt;
    std::optional<std::filesystem::path> startFolder;  // none: the panel's own default
};

// Everything the queue needs from outside: panels, the file manager, the idle inhibitor, the machine and
// the install layout. The window layer fills in the panels; tests give their own of every member.
struct QueueServices {
    // The chosen files as file URLs, none when the panel was cancelled.
    std::function<std::optional<std::vector<std::string>>(const FileChoice&)> chooseFiles;
    std::function<std::optional<std::filesystem::path>(const FolderChoice&)> chooseFolder;
    std::function<void(const std::filesystem::path&)> reveal;
    WorkActivity::Begin beginActivity;
    WorkActivity::End endActivity;
    std::function<uint64_t()> physicalMemory;
    std::map<std::string, std::string> environment;
    std::filesystem::path temporaryFolder;
    // Whether a folder is one the system empties on its own, where a saved copy would not last; the
    // window asks the real rule, tests give one that knows their own work folders.
    std::function<bool(const std::filesystem::path&)> isTemporaryFolder;
    std::filesystem::path resourcesFolder;
    std::filesystem::path worker;
    ScratchRoot::NameMaker rootName;

    // The install layout from /proc/self/exe (resources in ../share/zendry, the worker in
    // ../libexec/zendry), QDir's temporary folder, the session bus's idle inhibitor and file manager,
    // the process environment; no panels.
    static QueueServices standard();
    static std::map<std::string, std::string> processEnvironment();
};

}  // namespace zendry
