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

// Frees what OpenSSL keeps for the calling thread. A pool thread that verified or downloaded calls it
// when its job ends, so the state does not outlive the job (and read as a leak at exit).
void releaseThreadState();

}  // namespace zendry::platform::signature
