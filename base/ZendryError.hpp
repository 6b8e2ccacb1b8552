#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/ErrorCode.hpp"

namespace zendry {

// The one error of the system. It carries either a finished sentence, shown to the user unchanged, or an
// internal failure by its code, whose message the fallback replaces for the user.
class ZendryError : public std::runtime_error {
public:
    explicit ZendryError(const std::string& sentence) : std::runtime_error(sentence) {}
    explicit ZendryError(ErrorCode code) : std::runtime_error(errorcode::message(code)), code_(code) {}
    // For a code whose text has a free part ("Could not start {…}.").
    ZendryError(ErrorCode code, std::string_view detail)
        : std::runtime_error(errorcode::message(code, detail)), code_(code) {}

    std::string message() const { return what(); }
    // None for a sentence written for people.
    std::optional<ErrorCode> code() const { return code_; }

private:
    std::optional<ErrorCode> code_;
};

}  // namespace zendry
