#pragma once

namespace zendry {

// Registers, once, how assistive technology sees the comparison's divider and the inspector's rows.
void installCompareAccessibility();

}  // namespace zendry
