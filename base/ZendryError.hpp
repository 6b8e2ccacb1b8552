#pragma once

#include <stdexcept>
#include <string>

namespace zendry {

// The one error of the system: it carries a finished sentence that is shown to the user unchanged.
class ZendryError : public std::runtime_error {
public:
    explicit ZendryError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

}  // namespace zendry
