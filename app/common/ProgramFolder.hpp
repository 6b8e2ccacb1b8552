#pragma once

#include <filesystem>
#include <system_error>

namespace zendry {

// The folder of the running program, from /proc/self/exe only (never argv[0], which may be a bare name); empty
// when it cannot be read. Written here in full so that the queue, which runs without the widgets, shares it.
inline std::filesystem::path programFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace zendry
