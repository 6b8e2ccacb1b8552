#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zendry {

// Where the worker finds the outside programs it runs.
namespace toollookup {

// The folder of the running executable, from /proc/self/exe (never from argv[0]).
const std::filesystem::path& ownFolder();

// A path counts as a program when it is a regular file (links followed) that the worker may execute.
bool isProgram(const std::filesystem::path& path);
// The value of an environment variable that names a program: only an absolute path to a program counts.
std::optional<std::filesystem::path> programFromEnvironment(const char* variable);

// The places tried for a name, in order: beside the worker, the tools prefix, /usr/bin.
std::vector<std::filesystem::path> places(const std::string& name, const std::filesystem::path& besideWorker);
// The first place that holds a program, else the environment's program (for the programs looked for only
// beside the worker or at their variable).
std::optional<std::filesystem::path> besideOrEnvironment(const std::string& name, const char* variable,
                                                         const std::filesystem::path& besideWorker);

}  // namespace toollookup

// The program of that name; throws ZendryError "Required codec <name> is unavailable." when none is found.
std::filesystem::path locateTool(const std::string& name);
// heif-dec beside the worker, else ZENDRY_HEIF_DEC; no other place.
std::optional<std::filesystem::path> locateHeifDec();
// cjpegli beside the worker, else ZENDRY_CJPEGLI; no other place.
std::optional<std::filesystem::path> locateCjpegli();

}  // namespace zendry
