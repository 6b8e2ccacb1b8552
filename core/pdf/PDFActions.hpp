#pragma once

#include "core/pdf/PDFObjectTable.hpp"
#include "core/sentences/Refusals.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zendry {

// The actions a document carries, from its object table alone.
namespace pdfactions {

struct ActionTypes {
    std::vector<std::string> types;    // every action type ("/GoTo") found, open actions themselves aside
    std::vector<std::string> opening;  // the types of the open actions, /Next chains included
};

// The one walk behind the three answers below.
ActionTypes collectActionTypes(const PDFObjectTable& objects);

std::vector<std::string> types(const PDFObjectTable& objects);
std::vector<std::string> opening(const PDFObjectTable& objects);

// automaticActions when an open action is not /GoTo or any action other than /URI is not a link
// type; else pageLinks when any link type occurs; else nothing.
std::optional<refusals::PDFFeature> refusal(const PDFObjectTable& objects);

}  // namespace pdfactions
}  // namespace zendry
