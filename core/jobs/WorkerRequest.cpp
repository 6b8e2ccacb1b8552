#include "core/jobs/WorkerRequest.hpp"

#include "core/jobs/QueueAdmission.hpp"
#include "core/jobs/StrictJson.hpp"
#include "core/jobs/WorkerFile.hpp"
#include "base/ZendryError.hpp"
#include "core/text/UnicodeText.hpp"

#include <unistd.h>

namespace zendry {

namespace {

// A path is written as it is when it is UTF-8, as a JSON string must be. Any other path (a Linux name is
// bytes) is written as its file URL: "file://" and the path with every byte but the unreserved characters
// and "/" percent-encoded ("/photos/bad-\xff.png" -> "file:///photos/bad-%FF.png"). An absolute path never
// begins with "file:", so the two forms cannot be confused, and a UTF-8 request stays as it always was.
std::string pathText(const std::string& path) {
    if (unicodetext::isValidUtf8(path)) return path;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                           u == '.' || u == '_' || u == '~' || u == '/';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += hex[u >> 4];
            url += hex[u & 0xF];
        }
    }
    return url;
}

std::string pathOfText(const std::string& text) {
    if (!text.starts_with("file:")) return text;
    const auto path = queueadmission::fileURLPath(text);
    if (!path) strictjson::fail();
    return path->string();
}

}  // namespace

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
    json["input"] = pathText(input);
    json["scratch"] = pathText(scratch);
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
    request.input = pathOfText(strictjson::requiredString(json, "input"));
    request.scratch = pathOfText(strictjson::requiredString(json, "scratch"));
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
