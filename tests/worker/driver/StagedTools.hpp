#pragma once
// Runs the staged outside programs for the tests the way the worker's runner does: by full path,
// no shell, an empty environment, both output streams to a log in the scratch folder.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/jobs/ZendryError.hpp"
#include "worker/driver/StagingContext.hpp"

namespace zendry::testtools {

inline std::filesystem::path stagedTool(const std::string& name) { return std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / name; }

inline bool hasTool(const std::string& name) { return access(stagedTool(name).c_str(), X_OK) == 0; }

inline int runTool(const std::filesystem::path& scratch, const std::string& name, const std::vector<std::string>& arguments) {
    const std::filesystem::path exe = stagedTool(name);
    if (access(exe.c_str(), X_OK) != 0) throw ZendryError("Required codec " + name + " is unavailable.");
    std::vector<std::string> words = {exe.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (scratch / "codec.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    char* environment[] = {nullptr};
    pid_t pid = 0;
    const int started = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) throw ZendryError("Could not start " + name + ".");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw ZendryError("Codec exited unexpectedly.");
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

// A staging context over a scratch folder whose working copy is source-copy.<extension>.
inline StagingContext contextFor(const std::filesystem::path& scratch, const std::string& extension) {
    StagingContext c;
    c.scratch = scratch;
    c.workingCopy = scratch / ("source-copy." + extension);
    c.runNamedTool = [scratch](const std::string& name, const std::vector<std::string>& args) {
        return runTool(scratch, name, args);
    };
    return c;
}

}  // namespace zendry::testtools
