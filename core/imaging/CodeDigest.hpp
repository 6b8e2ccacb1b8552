#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
// Walks the load commands of a 64-bit Mach-O file, handing each command's type, offset and size to
// `visit`, which may change the bytes of that command; false when the command table is malformed
// (a command below 8 bytes or reaching past the end).
bool forEachMachOCommand(std::vector<uint8_t>& bytes,
                         const std::function<void(uint32_t command, uint64_t offset, uint32_t size)>& visit);

}  // namespace codedigest
}  // namespace zendry
