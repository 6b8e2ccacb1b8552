/*
 * Hands the arguments after the program name to the palette tool and returns its status as the
 * exit code.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "palette/PaletteTool.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto status = zendry::palette::runPaletteTool(arguments, stdout, stderr);
    std::fflush(stdout);
    return static_cast<int>(status);
}
