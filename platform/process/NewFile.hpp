#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <sys/types.h>

namespace zendry::platform {

// Creating files in a folder someone else may have planted names in: whatever stands under the name goes
// first (a link is removed, never followed; a hard link to another file only loses this name), and the file
// is then made with O_CREAT|O_EXCL|O_NOFOLLOW, so nothing but a new file of ours is ever written.

// A new file open for writing; -1 and errno on failure.
int createNewFile(const std::filesystem::path& path, mode_t mode = 0600);
// The same for the entry `name` of an open folder (or AT_FDCWD), with `flags` (such as O_APPEND) added.
int createNewFileAt(int folder, const char* name, mode_t mode = 0600, int flags = 0);
// The same as a stdio stream ("wb"); null and errno on failure.
std::FILE* createNewStream(const std::filesystem::path& path, mode_t mode = 0600);
// Writes the bytes whole into a new file; on failure false with errno, and no partial file is left.
bool writeNewFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, mode_t mode = 0600);
// The same for the entry `name` of an open folder.
bool writeNewFileAt(int folder, const char* name, std::span<const uint8_t> bytes, mode_t mode = 0600);

// Whole reads and writes on an open descriptor, for the files made above and any other.

// Writes all `size` bytes to an open descriptor, going on after EINTR and short writes; false with errno
// on failure (EIO when the descriptor takes nothing).
bool writeAll(int fd, const void* data, size_t size);
// Reads up to `size` bytes from an open descriptor, going on after EINTR and short reads until the end or
// an error; the count read.
size_t readFully(int fd, void* into, size_t size);
// The same at a file offset (pread), telling an error apart: nothing, with errno, when a read fails; else
// the count read, less than `size` only where the file ends.
std::optional<size_t> readFullyAt(int fd, uint64_t offset, void* into, size_t size);
// Copies everything readable from `from` into `to`, `piece` bytes at a time; the count copied, or nothing,
// with errno, when a read or a write fails.
std::optional<size_t> copyAll(int from, int to, size_t piece = size_t{1} << 20);

}  // namespace zendry::platform
