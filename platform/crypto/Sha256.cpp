/*
 * Computes SHA-256 through an OpenSSL digest context that lives as long as the object. The
 * constructor starts the digest, update feeds it in order, and finish closes it, so a second
 * message needs a new object, as of makes for its single range.
 */
#include "platform/crypto/Sha256.hpp"

#include <openssl/evp.h>
#include <stdexcept>

namespace zendry::platform {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is unavailable");
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::update(std::span<const uint8_t> bytes) {
    // An empty range may carry a null pointer; skipping it leaves the digest as it was.
    if (!bytes.empty()) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size());
}

void Sha256::update(const std::string& text) {
    update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Sha256Digest Sha256::finish() {
    Sha256Digest out{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out.data(), &len);
    return out;
}

Sha256Digest Sha256::of(std::span<const uint8_t> bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finish();
}

std::string Sha256::hex(const Sha256Digest& digest) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (uint8_t b : digest) {
        // High half first: byte 0x3c gives "3" then "c", so 32 bytes make 64 characters.
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

}  // namespace zendry::platform
