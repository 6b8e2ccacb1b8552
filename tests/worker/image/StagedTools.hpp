#pragma once
// A staging context over a real run: a Compressor whose scratch folder is a test folder, so the
// outside programs are found and run by the worker's own lookup and runner.

#include <filesystem>
#include <string>

#include "core/jobs/WorkerRequest.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/image/StagingContext.hpp"

namespace zendry::testtools {

// The working copy is source-copy.<extension>, as for a source named photo.<extension>.
inline StagingContext contextFor(const std::filesystem::path& scratch, const std::string& extension) {
    const Compressor compressor(WorkerRequest::make((scratch / ("photo." + extension)).string(), scratch.string()));
    return stagingContext(compressor);
}

}  // namespace zendry::testtools
