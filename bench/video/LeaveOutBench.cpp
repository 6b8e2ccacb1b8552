// Leaving out unseen frames, checked and timed on real files. For each source, runs one pass's pump at the
// worker's own plan twice into a stand-in encoder that only hashes what it is given (sha256sum): once
// decoding every frame, once leaving out the frames no slot shows. Prints the frames read and left out,
// whether the two inputs are the same byte for byte, and the CPU time the reading, decoding and conversion
// took in each (the worker's own share of a pass; the stand-in's is not counted).
// Usage: zendry-bench-video-leaveout WORKER FILE...   (WORKER: the staged worker, whose rules are used)
#include "core/process/WorkLimits.hpp"
#include "core/video/VideoPlanner.hpp"
#include "core/video/VideoRules.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/video/VideoSource.hpp"
#include "worker/video/X264Pass.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>

using namespace zendry;

namespace {

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WORKER FILE...\n", argv[0]);
        return 2;
    }
    const auto rules = videoshare::loadRules(argv[1]);
    if (!rules) {
        std::fprintf(stderr, "no video rules beside %s\n", argv[1]);
        return 2;
    }
    const auto scratch = std::filesystem::temp_directory_path() / "zendry-bench-leaveout";
    std::filesystem::create_directories(scratch);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path file = argv[i];
        try {
            const auto source = openVideoSource(file, static_cast<int64_t>(std::filesystem::file_size(file)));
            const auto planned = videoplanner::plan(source.probe, *rules, WorkLimits::standard.scratchBytes);
            const auto* plan = std::get_if<VideoPlan>(&planned);
            if (!plan) {
                std::printf("%s: no plan\n", file.filename().c_str());
                continue;
            }
            Compressor compressor(WorkerRequest::make(file.string(), scratch.string()));
            const auto hashFile = scratch / "input.sha256";
            auto pass = [&](bool leaveOut, PassResult& result) {
                const double before = cpuSeconds();
                result = runX264Pass(compressor, source, *plan, "/bin/sh",
                                     {"-c", "exec sha256sum > \"$0\"", hashFile.string()}, nullptr, nullptr, leaveOut);
                const double spent = cpuSeconds() - before;
                std::ifstream in(hashFile);
                return std::make_pair(std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 64), spent);
            };
            PassResult whole, skipping;
            const auto [wholeHash, wholeCpu] = pass(false, whole);
            const auto [skipHash, skipCpu] = pass(true, skipping);
            const bool same = wholeHash == skipHash && whole.frames == skipping.frames;
            if (!same) status = 1;
            std::printf("%s: plan %dx%d@%.3f; %lld slots; %lld source frames, %lld left out%s; input %s\n"
                        "  cpu every frame %.1f s, leaving out %.1f s (%.0f %% less)\n",
                        file.filename().c_str(), plan->width, plan->height, plan->fps(),
                        static_cast<long long>(skipping.frames), static_cast<long long>(skipping.sourceFrames),
                        static_cast<long long>(skipping.leftOut), skipping.skipFailed ? " (skip failed)" : "",
                        same ? "identical" : "DIFFERS", wholeCpu, skipCpu, 100 * (1 - skipCpu / wholeCpu));
            std::fflush(stdout);
        } catch (const std::exception& e) {
            std::printf("%s: %s\n", file.filename().c_str(), e.what());
            status = 1;
        }
    }
    std::filesystem::remove_all(scratch);
    return status;
}
