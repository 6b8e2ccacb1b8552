#include "core/jobs/WorkerRequest.hpp"

#include "core/jobs/StrictJson.hpp"
#include "core/jobs/WorkerFile.hpp"
#include "core/jobs/ZendryError.hpp"

#include <unistd.h>

namespace zendry {

WorkerRequest WorkerRequest::make(std::string input, std::string scratch, std::optional<ImageFormat> target,
                                  std::optional<bool> preserveEditingData) {
    WorkerRequest request;
    request.parentPID = static_cast<int32_t>(::getpid());
    request.input = std::move(input);
    request.scratch = std::move(scratch);
    request.target = target;
    request.preserveEditingData = preserveEditingData;
    return request;
}

std::string WorkerRequest::encoded() const {
    nlohmann::ordered_json json;
    json["version"] = version;
    if (parentPID) json["parentPID"] = *parentPID;
    json["input"] = input;
    json["scratch"] = scratch;
    if (target) json["target"] = imageformat::rawValue(*target);
    if (preserveEditingData) json["preserveEditingData"] = *preserveEditingData;
    return strictjson::dump(json);
}

WorkerRequest WorkerRequest::decoded(std::string_view text) {
    const nlohmann::json json = strictjson::parse(text);
    strictjson::requireObject(json);
    WorkerRequest request;
    request.version = strictjson::requiredInt64(json, "version");
    request.parentPID = strictjson::optionalInt32(json, "parentPID");
    request.input = strictjson::requiredString(json, "input");
    request.scratch = strictjson::requiredString(json, "scratch");
    if (const auto raw = strictjson::optionalString(json, "target")) {
        request.target = imageformat::fromRawValue(*raw);
        if (!request.target) strictjson::fail();
    }
    request.preserveEditingData = strictjson::optionalBool(json, "preserveEditingData");
    return request;
}

void WorkerRequest::write(const std::filesystem::path& path) const { workerfile::writePlain(path, encoded()); }

WorkerRequest WorkerRequest::read(const std::filesystem::path& path, std::string_view tooLarge,
                                  std::string_view wrongVersion) {
    const auto text = workerfile::read(path);
    if (!text) throw ZendryError(std::string(tooLarge));
    WorkerRequest request = decoded(*text);
    if (request.version != workerfile::protocolVersion) throw ZendryError(std::string(wrongVersion));
    return request;
}

}  // namespace zendry
