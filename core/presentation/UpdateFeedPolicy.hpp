#pragma once

#include <optional>
#include <string>

namespace zendry::updatefeedpolicy {

// The production feed, on the product's download host.
const std::string& production();

// The feed to use, from the feed address compiled into the application and its update test flag. A production
// build accepts only the production feed, exactly; a test build accepts only an https feed on another dotted
// host (port absent or 443, no user, query or fragment, path ending "/appcast.xml"), returned unchanged.
std::optional<std::string> resolve(const std::optional<std::string>& feedURL, bool testBootstrap);

}  // namespace zendry::updatefeedpolicy
