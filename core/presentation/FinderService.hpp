#pragma once

#include <string>
#include <vector>

namespace zendry {

// What to do with the selection that the file manager handed over.
namespace finderservice {

struct Decision {
    enum class Kind { add, nothingSelected };

    Kind kind = Kind::nothingSelected;
    std::vector<std::string> urls;  // the files to add, in the order handed over; empty for nothingSelected

    static Decision add(std::vector<std::string> urls) { return {Kind::add, std::move(urls)}; }
    static Decision nothingSelected() { return {}; }

    bool bringsWindowForward() const { return kind == Kind::add; }
    bool operator==(const Decision&) const = default;
};

// The file URLs of the hand-over, or nothingSelected when none is left.
Decision decide(const std::vector<std::string>& urls);

}  // namespace finderservice
}  // namespace zendry
