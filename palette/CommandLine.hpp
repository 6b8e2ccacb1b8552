#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry::palette {

// What the command line asks for.
struct Request {
    enum class Mode { palette, posterize };
    Mode mode = Mode::palette;
    std::string source;
    std::string output;
    int colours = 0;                     // palette: 2...256
    std::optional<double> maxMeanError;  // palette: the limit E, when given
    int step = 0;                        // posterize: 2...64
};

inline constexpr std::string_view kUsage =
    "Usage: ZendryPalette source.png output.png 2..256 [maximum-mean-error]\n"
    "       ZendryPalette source.png output.png posterize 2..64\n";

// A whole argument as a base-10 integer: leading white space and one sign allowed, nothing after.
std::optional<long> parseWholeInteger(std::string_view text);
// A whole argument as a decimal (or hexadecimal) number, "inf" and "infinity" included; nan is refused.
std::optional<double> parseWholeNumber(std::string_view text);

// The arguments after the program path; empty when they are a usage error.
std::optional<Request> parseArguments(const std::vector<std::string>& arguments);

}  // namespace zendry::palette
