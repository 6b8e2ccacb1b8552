#pragma once

#include <string>

namespace zendry {

// An alert's texts: its title and its informative message.
struct AppAlert {
    std::string title;
    std::string message;
    bool operator==(const AppAlert&) const = default;
};

}  // namespace zendry
