#pragma once
// lcms2 handles shared by the colour code of the image layer; never leaves this folder.

#include <lcms2.h>

#include <memory>

#include "platform/image/ColourSpace.hpp"

namespace zendry::platform::detail {

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The lcms2 profile that describes a colour space: its ICC data, else one built from its CICP,
// else sRGB (grey: the sRGB tone curve). None when the ICC data cannot be read or the model has
// no profile we can build (Lab, untagged CMYK).
Profile profileFor(const ColourSpace& space);
Profile sRGBProfile();
Profile sRGBGreyProfile();

// Whether a colour space is sRGB as far as rendering goes without looking at pixels: untagged,
// or CICP that names sRGB (or leaves it unspecified) and no ICC data.
bool isImplicitSRGB(const ColourSpace& space);

}  // namespace zendry::platform::detail
