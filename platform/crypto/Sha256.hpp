/*
 * Declares a SHA-256 digest fed piece by piece, with one-call hashing and hex output beside it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zendry::platform {

using Sha256Digest = std::array<uint8_t, 32>;

// Incremental SHA-256 over byte ranges.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const uint8_t> bytes);
    void update(const std::string& text);
    Sha256Digest finish();

    static Sha256Digest of(std::span<const uint8_t> bytes);
    static std::string hex(const Sha256Digest& digest);

private:
    // Owned OpenSSL context, untyped so that this header needs no OpenSSL include; a copy would
    // free it twice.
    void* context_;
};

}  // namespace zendry::platform
