#pragma once

namespace zendry {

// Registers, once, how assistive technology sees the video comparison: the comparison row as one
// adjustable element, each facts line as one element and the timeline by its spoken position.
void installVideoAccessibility();

}  // namespace zendry
