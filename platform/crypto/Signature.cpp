/*
 * Checks an Ed25519 signature over a file's content. verifyFile decodes the key and the signature
 * with decodeBase64, maps the file read-only and hands the whole mapping to OpenSSL in one call.
 * Failures on the way answer false, and smart pointers release the OpenSSL objects on each return.
 */
#include "platform/crypto/Signature.hpp"

#include "platform/process/FileDescriptor.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace zendry::platform::signature {

std::optional<std::string> decodeBase64(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!ok) return std::nullopt;
    }
    const size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // Padding may stand only at the end: "ab=c" has pad 0 and '=' at 2, below 4, so it is refused.
    // Without '=' the search gives npos, which passes.
    if (text.find('=') < text.size() - pad) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0 || static_cast<size_t>(n) < pad) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "TQ==" decodes to 3 bytes, and taking off pad
    // 2 leaves the single byte "M".
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

bool verifyFile(const std::filesystem::path& file, const std::string& signatureBase64,
                const std::string& publicKeyBase64) {
    const auto key = decodeBase64(publicKeyBase64);
    const auto signature = decodeBase64(signatureBase64);
    if (!key || key->size() != 32 || !signature || signature->size() != 64) return false;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                    key->size()),
        &EVP_PKEY_free);
    if (!pkey) return false;

    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isOpen()) return false;
    struct stat st {};
    // The open descriptor is examined, not the path, so the type and size belong to the very file
    // that gets mapped, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const size_t size = static_cast<size_t>(st.st_size);
    // Ed25519 signs the message in one pass; an empty file is mapped as an empty message.
    void* mapped = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0) : nullptr;
    // The mapping stays valid after its descriptor is closed.
    fd.close();
    if (size && mapped == MAP_FAILED) return false;

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing. Success is exactly 1; a mismatch
    // gives 0 and errors may be negative, so a plain truth test would not do.
    bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
              EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                               static_cast<const unsigned char*>(size ? mapped : ""), size) == 1;
    if (size) ::munmap(mapped, size);
    return ok;
}

void releaseThreadState() { OPENSSL_thread_stop(); }

}  // namespace zendry::platform::signature
