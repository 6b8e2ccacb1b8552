#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zendry {

// What the staging operations need of the run that calls them: the work item's scratch folder,
// the private working copy, and the outside-program runner.
struct StagingContext {
    std::filesystem::path scratch;
    std::filesystem::path workingCopy;
    // Runs an outside program by name with these arguments: no standard-output file, no appending,
    // no deadline, no memory ceiling. Returns its exit status (1-255), 0, -1 when a signal ended it,
    // -2 when it was stopped at a limit; throws when the program cannot be found or started.
    std::function<int(const std::string& program, const std::vector<std::string>& arguments)> runNamedTool;
    // The refusal for a working copy whose width and height the image layer could not give; it never
    // returns normally. When empty, the standard rule of the request run is used.
    std::function<void()> sourceDimensions;

    std::filesystem::path file(const std::string& name) const { return scratch / name; }
};

// Moves a file into another's place in one step (the replaced file is gone, the moved one keeps its
// data); throws a ZendryError naming the file and the system's reason when that fails.
void replaceItem(const std::filesystem::path& original, const std::filesystem::path& replacement);

// The request run's refusal for missing dimensions: a PNG whose header declares a side over 200,000
// pixels is beyond what the system opens; anything else has unknown dimensions. Always throws.
[[noreturn]] void refuseMissingDimensions(const std::filesystem::path& workingCopy);

}  // namespace zendry
