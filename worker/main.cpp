// ZendryWorker: one request file in, one result file out.
#include "worker/driver/WorkerEntry.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    try {
        // The program's own name is skipped; with an argc of 0 there is none, and the list is
        // simply empty.
        zendry::workerentry::runWorker(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        // Status 1 marks any failure.
        return 1;
    } catch (...) {
        std::fputs("The worker failed\n", stderr);
        return 1;
    }
    return 0;
}
