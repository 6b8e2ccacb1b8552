#pragma once
// Runs a program as a real child process and waits for it (header-only, shared by the test folders).

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/Process.hpp"

namespace zendry::testing {

// The program with an empty environment in its own process group, standard output and error into
// `log`; its exit status, or -1 when it could not start or did not exit.
inline int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& log) {
    platform::SpawnOptions options;
    options.executable = program;
    options.arguments = {program.string()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.logFile = log;
    const auto spawned = platform::spawnProcess(options);
    if (spawned.error != 0) return -1;
    int status = 0;
    while (::waitpid(spawned.pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zendry::testing
