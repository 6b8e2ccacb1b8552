#pragma once

#include "core/imaging/ImageFormat.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zendry {

// What the application asks of one worker run (request.json).
struct WorkerRequest {
    int64_t version = 1;
    // The program that wrote the request; the worker requires it to be its parent.
    std::optional<int32_t> parentPID;
    // Absolute paths of the source file and of the work item's scratch folder, as bytes (not always UTF-8).
    std::string input;
    std::string scratch;
    // Absent keeps the source's format.
    std::optional<ImageFormat> target;
    std::optional<bool> preserveEditingData;

    bool operator==(const WorkerRequest&) const = default;

    // A request of the calling process: version 1, parentPID its process id.
    static WorkerRequest make(std::string input, std::string scratch, std::optional<ImageFormat> target = std::nullopt,
                              std::optional<bool> preserveEditingData = std::nullopt);

    // Compact JSON; absent optionals are left out. A path that is not valid UTF-8 is written as its
    // percent-encoded file URL ("file:///photos/bad-%FF.png"), which decoding turns back into the bytes.
    std::string encoded() const;
    // Strict decoding; the version is not judged here. Throws ZendryError.
    static WorkerRequest decoded(std::string_view json);

    // A plain write of the encoded request.
    void write(const std::filesystem::path& path) const;
    // Measure, read, decode, check the version: a file at or over the size limit throws tooLarge, another
    // version throws wrongVersion; a measuring, reading or decoding failure passes its own error on.
    static WorkerRequest read(const std::filesystem::path& path, std::string_view tooLarge,
                              std::string_view wrongVersion);
};

}  // namespace zendry
