#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zendry::palette {

// Exit statuses of the palette tool.
enum class ExitStatus : int { written = 0, failed = 1, usage = 2, declined = 3 };

// Runs the whole tool on the arguments after the program path, writing its messages to `out` and `err`.
ExitStatus runPaletteTool(const std::vector<std::string>& arguments, FILE* out, FILE* err);

}  // namespace zendry::palette
