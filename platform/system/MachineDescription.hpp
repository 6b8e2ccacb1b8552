#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zendry::platform::machinedescription {

// The operating system as people know it: PRETTY_NAME of os-release (etc/os-release, else usr/lib/os-release,
// under `root`), else the kernel's name and release ("Linux 6.1.0-18-amd64").
std::string systemName(const std::filesystem::path& root = "/");
// The hardware model from the firmware's product name (sys/class/dmi/id/product_name under `root`) when it is
// readable and not blank, else the machine architecture ("x86_64").
std::string hardwareModel(const std::filesystem::path& root = "/");

// The value of one key of an os-release text, with its quotes and escapes removed; empty when absent.
std::string osReleaseValue(std::string_view text, std::string_view key);

}  // namespace zendry::platform::machinedescription
