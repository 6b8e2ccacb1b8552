#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/shell/queue/ScratchRoot.hpp"
#include "core/imaging/ImageFormat.hpp"
#include "core/jobs/WorkerResult.hpp"
#include "core/process/WorkLimits.hpp"
#include "core/process/WorkerProcess.hpp"

namespace zendry {

// One worker run of one work item, off the main thread: the source checked again, the request written
// under the launcher's lock, the worker run and its result checked before any of it is believed.
namespace workerrun {

struct Input {
    std::filesystem::path source;
    std::filesystem::path scratch;
    std::filesystem::path executable;
    std::shared_ptr<WorkerProcess> process;
    std::optional<ImageFormat> target;
    std::optional<bool> preserveEditingData;
    WorkLimits limits;
};

// The result, or the error that ended the run (CancellationError, ZendryError or another exception).
using Value = std::variant<WorkerResult, std::exception_ptr>;

// Never throws.
Value run(const Input& input, const ScratchRoot& root);

// A plain file name: not empty, no '/', neither "." nor "..".
bool isBareName(const std::string& name);
// A regular file that the calling user may run (links followed).
bool isRunnable(const std::filesystem::path& program);
// The sentence of an error value, as the job's detail takes it.
std::string description(const std::exception_ptr& error);
bool isCancellation(const std::exception_ptr& error);

}  // namespace workerrun
}  // namespace zendry
