#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "base/ZendryError.hpp"
#include "platform/process/NewFile.hpp"

namespace zendry {

// A failure of the system, with the error number kept (so a full disk can be recognised) and a finished
// sentence as its description, worded as the system words its file errors.
class PlatformError : public std::system_error {
public:
    PlatformError(int error, std::string sentence)
        : std::system_error(error, std::generic_category()), sentence_(std::move(sentence)) {}
    const char* what() const noexcept override { return sentence_.c_str(); }

    // "The file “name” couldn’t be <verb>: <reason>."
    static PlatformError file(int error, const std::string& verb, const std::string& name) {
        return PlatformError(error, "The file “" + name + "” couldn’t be " + verb + ": " + std::strerror(error) + ".");
    }

private:
    std::string sentence_;
};

// A staging step's failure: when the disk was full the error number goes with its sentence, so that the run
// tells the user so; any other cause is the code alone.
[[noreturn]] inline void throwStagingFailure(ErrorCode code, int error) {
    if (error == ENOSPC || error == EDQUOT) throw PlatformError(error, errorcode::message(code));
    throw ZendryError(code);
}

// Writes the bytes into a new file of the scratch folder (never through anything planted under its name);
// throws PlatformError "… couldn’t be saved" on failure.
inline void saveNewFile(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
    if (!platform::writeNewFile(file, bytes)) throw PlatformError::file(errno, "saved", file.filename().string());
}

}  // namespace zendry
