#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zendry {

// The digest by which an external program is recognised as one exact build: SHA-256 written as 64
// lower-case hexadecimal digits. All three are pure functions of the bytes and never throw; malformed
// input gives nothing, which callers treat as "not the pinned build".

// A thin, signed, 64-bit little-endian Mach-O file: the bytes before its code signature, with the
// fields that depend on the signature's size (__LINKEDIT's vmsize and filesize, the signature's
// datasize) set to zero, so that signing again keeps the digest.
std::optional<std::string> machOCodeDigest(std::span<const uint8_t> bytes);

// An ELF executable or shared object (32 or 64-bit, either byte order): the whole file with the
// descriptor of every GNU build-id note set to zero, so that two builds of the same code with
// different build ids agree.
std::optional<std::string> elfCodeDigest(std::span<const uint8_t> bytes);

// The digest of whichever of the two kinds the bytes are, told by their magic.
std::optional<std::string> executableCodeDigest(std::span<const uint8_t> bytes);

namespace codedigest {

// True when the bytes start as a 64-bit little-endian Mach-O file (CF FA ED FE) or an ELF file (7F 'E' 'L' 'F').
bool isMachO64(std::span<const uint8_t> bytes);
bool isELF(std::span<const uint8_t> bytes);

}  // namespace codedigest
}  // namespace zendry
