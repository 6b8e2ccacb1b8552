#pragma once

#include <optional>
#include <string>

namespace zendry {

// The environment may only lower the worker's time limits.
namespace environmentlimit {

// A number only when the whole text is one (C locale, no leading white space, "inf" counts); a value
// that is not ordered ("nan") counts as none.
std::optional<double> parse(const std::string& text);
// The smaller of the variable's number and the default; the default when the variable is absent, empty
// or not a number. Nothing sets a floor: 0 and negatives are used as they are.
double limit(const char* name, double fallback);
// Whether a variable is present at all, even empty.
bool isPresent(const char* name);

}  // namespace environmentlimit

// Seconds a route may run after the request started: ZENDRY_TIME_BUDGET, at most 100; read once.
double requestTimeBudget();
// Whether ZENDRY_KEEP_SCRATCH is present at all (even empty): the run then leaves its intermediate files in
// scratch for a developer to look at. Read at each call.
bool keepsScratch();

}  // namespace zendry
