/*
 * Reduces a selection to its file URLs, keeping their order and any duplicates, and reports
 * nothing selected when none remain.
 */
#include "core/presentation/FinderService.hpp"

#include "core/presentation/ArrivingFiles.hpp"

namespace zendry::finderservice {

Decision decide(const std::vector<std::string>& urls) {
    std::vector<std::string> files;
    for (const std::string& url : urls)
        if (isFileURL(url)) files.push_back(url);
    if (files.empty()) return Decision::nothingSelected();
    return Decision::add(std::move(files));
}

}  // namespace zendry::finderservice
