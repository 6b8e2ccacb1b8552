#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zendry::platform::signature {

// True only when `signatureBase64` is a valid Ed25519 signature, by the key `publicKeyBase64` (32 raw bytes,
// base64), over the whole content of the file. Any malformed key, signature or unreadable file answers false.
bool verifyFile(const std::filesystem::path& file, const std::string& signatureBase64,
                const std::string& publicKeyBase64);

// Strict base64 (standard alphabet, padding required); none when the text is not base64.
std::optional<std::string> decodeBase64(const std::string& text);

}  // namespace zendry::platform::signature
