#pragma once

#include "core/jobs/WorkerRequest.hpp"
#include "core/jobs/WorkerResult.hpp"
#include "worker/driver/Compressor.hpp"

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zendry {

// The worker's life from its command line to its one result file.
namespace workerentry {

inline constexpr int64_t fileSizeLimit = 419'430'400;
inline constexpr pid_t smallestParent = 2;
inline constexpr uint64_t groupMemoryCeiling = 2'000'000'000;

// Picks the mode from the arguments after the program path and runs it; throws ZendryError "Expected
// request and result paths" when no form matches, else whatever the mode throws.
void runWorker(const std::vector<std::string>& arguments);

// The production run. Throws only for failures before the run starts or while the result is written; a
// run that fails becomes a skipped result.
void runRequest(const std::filesystem::path& request, const std::filesystem::path& result);
// The same checks and result writing around a body given the decoded request.
void runLabRequest(const std::filesystem::path& request, const std::filesystem::path& result,
                   const std::function<WorkerResult(const WorkerRequest&)>& body);
void runPrototypeRequest(const std::filesystem::path& request, const std::filesystem::path& result,
                         const std::filesystem::path& cjpegli);

// The qualities of the ladder mode: comma-separated decimal integers; empty pieces and pieces that are not
// integers are dropped.
std::vector<int> qualityList(const std::string& text);
// Where the lab report goes: the result path with "ladder.json" appended after a dot.
std::filesystem::path ladderReportPath(const std::filesystem::path& result);

// The watch over the parent and the group's memory; ends the whole group, never returns. A stop for memory
// first leaves the marker `WorkLimits::memoryStopMarker` in the scratch folder, so that the launcher gives the
// memory sentence whichever side stopped the group.
[[noreturn]] void watchParent(pid_t parent, const std::filesystem::path& scratch,
                              uint64_t memoryCeiling = groupMemoryCeiling);

}  // namespace workerentry

// The lab's entry points.
WorkerResult jpegliPrototype(Compressor& compressor, const std::filesystem::path& cjpegli);
nlohmann::json runLadderLab(const std::vector<int>& qualities, const std::vector<std::filesystem::path>& candidates,
                            Compressor& compressor);

}  // namespace zendry
