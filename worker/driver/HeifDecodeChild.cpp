#include "worker/driver/HeifDecodeChild.hpp"

#include "base/ZendryError.hpp"
#include "core/imaging/ImageFormat.hpp"
#include "platform/image/GainMapImage.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/Process.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/driver/WorkerEntry.hpp"
#include "worker/encoders/EncoderContext.hpp"

#include <atomic>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zendry::heifdecodechild {

namespace {

constexpr const char* kNoDecode = "The HEIF image did not decode.";
constexpr size_t kThreadStack = size_t{8} << 20;

#if !defined(__SANITIZE_ADDRESS__)
// The data the kernel holds this process to (VmData), in bytes; 0 when unreadable.
uint64_t dataBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmData:", 0) != 0) continue;
        const char* at = line.data() + 7;
        const char* end = line.data() + line.size();
        while (at < end && (*at == ' ' || *at == '\t')) ++at;
        uint64_t kib = 0;
        if (std::from_chars(at, end, kib).ec != std::errc()) return 0;
        return kib * 1024;
    }
    return 0;
}
#endif

void limitThisProcess(uint64_t budget) {
    // A child that ends on a failed allocation leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The decoder's threads (at most eight) take stacks of the usual size whatever the stack limit is, so
    // that the budget holds their stacks on any machine.
    pthread_attr_t threads;
    if (pthread_attr_init(&threads) == 0) {
        if (pthread_attr_setstacksize(&threads, kThreadStack) == 0) pthread_setattr_default_np(&threads);
        pthread_attr_destroy(&threads);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // The decoder's allocations beyond the budget fail at once, long before the watch would see them.
    const uint64_t now = dataBytes();
    if (now > 0) {
        const rlimit data{static_cast<rlim_t>(now + budget), static_cast<rlim_t>(now + budget)};
        ::setrlimit(RLIMIT_DATA, &data);
    }
#else
    // The sanitizer's shadow and quarantine are data too: the watch alone holds the child there.
    (void)budget;
#endif
}

const char* partName(platform::heifdecode::Part part) {
    return part == platform::heifdecode::Part::primary ? "primary" : "gain-maps";
}

bool decodeInChild(const Compressor& compressor, const platform::heifdecode::Request& request,
                   const platform::heifdecode::Reader& read) {
    static std::atomic<unsigned> runs{0};
    const std::string stem = "heif-decode-" + std::to_string(++runs);
    const std::filesystem::path input = compressor.scratch() / (stem + ".heif");
    const std::filesystem::path output = compressor.scratch() / (stem + ".pixels");
    RemoveOnExit cleanup{{input, output}};
    saveNewFile(input, request.file);
    const Limits limits = limitsFor(request);
    // The worker itself, as the kernel knows it: found even when its file was replaced meanwhile.
    const platform::ChildEnd end = compressor.runTool(
        "/proc/self/exe", {mode, partName(request.part), input.string(), std::to_string(request.memoryBudget())},
        output, false, limits.deadline, limits.groupCeiling);
    if (!end.succeeded()) return false;
    const platform::FileDescriptor fd(::open(output.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) return false;
    return read(fd.get());
}

}  // namespace

Limits limitsFor(const platform::heifdecode::Request& request) {
    const uint64_t budget = request.memoryBudget();
    // The group as the tool runner walks it: from this process.
    const uint64_t group = platform::GroupMembers(::getpid(), ::getpgrp()).residentBytes();
    return Limits{Compressor::Clock::now() + request.timeBudget(), group + budget + budget / 2};
}

DecodesInChild::DecodesInChild(const Compressor& compressor) {
    // The child's output is held to the worker's file size limit like every tool's.
    platform::heifdecode::setRunner(
        [compressor](const platform::heifdecode::Request& request, const platform::heifdecode::Reader& read) {
            return decodeInChild(compressor, request, read);
        },
        workerentry::fileSizeLimit - 4096);
}

DecodesInChild::~DecodesInChild() { platform::heifdecode::setRunner(nullptr); }

void runChild(const std::string& part, const std::filesystem::path& input, const std::string& budget) {
    uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(budget.data(), budget.data() + budget.size(), bytes);
    if (error != std::errc() || end != budget.data() + budget.size() || bytes == 0) throw ZendryError(kNoDecode);
    limitThisProcess(bytes);
    const std::optional<platform::ImageSource> source = platform::ImageSource::open(input);
    if (!source || (source->typeIdentifier() != imageformat::heifUTI && source->typeIdentifier() != "public.heic"))
        throw ZendryError(kNoDecode);
    if (part == partName(platform::heifdecode::Part::gainMaps)) {
        const auto maps = platform::heifGainMaps(source->bytes());
        if (!maps || !platform::heifdecode::writeGainMaps(*maps, STDOUT_FILENO)) throw ZendryError(kNoDecode);
        return;
    }
    if (part != partName(platform::heifdecode::Part::primary)) throw ZendryError(kNoDecode);
    const std::optional<platform::Bitmap> image = source->createImage();
    if (!image || !platform::heifdecode::writePixels(*image, STDOUT_FILENO)) throw ZendryError(kNoDecode);
}

}  // namespace zendry::heifdecodechild
