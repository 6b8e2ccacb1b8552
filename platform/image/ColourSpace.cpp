/*
 * Turns the colour data of an image into lcms2 profiles and answers questions about it. profileFor
 * tries the ICC bytes first, then the CICP codes through primariesOf and curveOf, with built-in
 * sRGB and grey profiles for untagged images. Profiles are held by handles that close them, while
 * tone curves are freed by hand once a profile has been built from them. The sRGB profile is also
 * serialized once, for tagging images.
 */
#include "platform/image/ColourSpace.hpp"

#include <array>

#include "platform/image/ColourDetail.hpp"

namespace zendry::platform {

namespace detail {

namespace {

constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};

// Chromaticities for the CICP primaries codes handled here: 1 is BT.709, 9 is BT.2020 and 12 is P3
// with a D65 white. Other codes give none, and profileFor then returns no profile.
std::optional<cmsCIExyYTRIPLE> primariesOf(int code) {
    switch (code) {
        case 1:
        case 2:  // unspecified: taken as the web's default
            return cmsCIExyYTRIPLE{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
        case 9:
            return cmsCIExyYTRIPLE{{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};
        case 12:
            return cmsCIExyYTRIPLE{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
        default:
            return std::nullopt;
    }
}

// Builds the curve from coded value to linear light for a CICP transfer code. The caller owns the
// result and must free it.
cmsToneCurve* curveOf(int transfer) {
    switch (transfer) {
        case 8:
            return cmsBuildGamma(nullptr, 1.0);
        case 4:
            return cmsBuildGamma(nullptr, 2.2);
        case 5:
            return cmsBuildGamma(nullptr, 2.8);
        case 1:
        case 6:
        case 14:
        case 15: {
            // The BT.709 curve, inverted: Y = ((X + 0.099) / 1.099)^(1/0.45) above 0.081, X / 4.5 below.
            const cmsFloat64Number p[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081};
            return cmsBuildParametricToneCurve(nullptr, 4, p);
        }
        default: {
            // The sRGB curve, for 13, 2 and the other codes without a case. Type 4 computes (aX +
            // b)^g from the last parameter upwards and cX below it: 0.5 becomes ((0.5 + 0.055) /
            // 1.055)^2.4, about 0.214.
            const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
            return cmsBuildParametricToneCurve(nullptr, 4, p);
        }
    }
}

// Takes ownership of the profile and passes it on in the returned handle; a null profile stays
// null. If the text cannot be allocated, the profile is returned without the new description.
Profile withDescription(cmsHPROFILE p, const char* text) {
    if (!p) return nullptr;
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (mlu) {
        cmsMLUsetASCII(mlu, "en", "US", text);
        cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
        // The profile keeps its own copy of the tag, so the text is freed here.
        cmsMLUfree(mlu);
    }
    return Profile(p);
}

}  // namespace

Profile sRGBProfile() { return withDescription(cmsCreate_sRGBProfile(), kSRGBProfileName); }

Profile sRGBGreyProfile() {
    cmsToneCurve* curve = curveOf(13);
    cmsHPROFILE p = cmsCreateGrayProfile(&kD65, curve);
    cmsFreeToneCurve(curve);
    return withDescription(p, "Generic Gray");
}

bool isImplicitSRGB(const ColourSpace& space) {
    // ICC data rules this out even if it describes sRGB, as it is not parsed here.
    if (!space.icc.empty()) return false;
    if (!space.cicp) return true;
    const Cicp& c = *space.cicp;
    return (c.primaries == 1 || c.primaries == 2) && (c.transfer == 13 || c.transfer == 2);
}

Profile profileFor(const ColourSpace& space) {
    // An indexed image without a base model has no sample model, hence no profile.
    const std::optional<ColourModel> model = space.sampleModel();
    if (!model) return nullptr;
    if (!space.icc.empty()) {
        Profile p(cmsOpenProfileFromMem(space.icc.data(), static_cast<cmsUInt32Number>(space.icc.size())));
        // Unreadable ICC data ends the search, whereas a readable profile of the wrong model falls
        // through to the CICP codes.
        if (!p) return nullptr;
        const cmsColorSpaceSignature sig = cmsGetColorSpace(p.get());
        const bool fits = (*model == ColourModel::rgb && sig == cmsSigRgbData) ||
                          (*model == ColourModel::grey && sig == cmsSigGrayData) ||
                          (*model == ColourModel::cmyk && sig == cmsSigCmykData) ||
                          (*model == ColourModel::lab && sig == cmsSigLabData);
        if (fits) return p;
        // A profile that does not match the samples is ignored, as the platform readers do.
    }
    if (*model == ColourModel::grey) {
        if (space.cicp && space.cicp->transfer != 13 && space.cicp->transfer != 2) {
            cmsToneCurve* curve = curveOf(space.cicp->transfer);
            cmsHPROFILE p = cmsCreateGrayProfile(&kD65, curve);
            cmsFreeToneCurve(curve);
            return Profile(p);
        }
        return sRGBGreyProfile();
    }
    if (*model != ColourModel::rgb) return nullptr;
    // The ICC data is left out of this copy, so a mismatched profile cannot affect the answer. A
    // missing CICP counts as implicit sRGB, which is why the lines below may dereference it.
    if (isImplicitSRGB(ColourSpace{ColourModel::rgb, std::nullopt, {}, space.cicp})) return sRGBProfile();
    const std::optional<cmsCIExyYTRIPLE> primaries = primariesOf(space.cicp->primaries);
    if (!primaries) return nullptr;
    cmsToneCurve* curve = curveOf(space.cicp->transfer);
    // One curve serves all three channels and is therefore freed once.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&kD65, &*primaries, curves);
    cmsFreeToneCurve(curve);
    return Profile(p);
}

}  // namespace detail

std::optional<ColourModel> ColourSpace::sampleModel() const {
    if (model == ColourModel::indexed) return base;
    return model;
}

bool ColourSpace::usesBT2100Transfer() const {
    // In CICP, 16 is PQ and 18 is HLG.
    auto hdrTransfer = [](int t) { return t == 16 || t == 18; };
    if (cicp && hdrTransfer(cicp->transfer)) return true;
    if (icc.empty()) return false;
    detail::Profile p(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (!p) return false;
    // The tag belongs to the profile and must not be used after p is closed.
    auto* tag = static_cast<const cmsVideoSignalType*>(cmsReadTag(p.get(), cmsSigcicpTag));
    return tag && hdrTransfer(tag->TransferCharacteristics);
}

std::string ColourSpace::profileDescription() const {
    if (icc.empty()) return {};
    return iccDescription(icc).value_or(std::string());
}

std::optional<std::string> iccDescription(const std::vector<uint8_t>& icc) {
    if (icc.empty()) return std::nullopt;
    detail::Profile p(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (!p) return std::nullopt;
    std::array<char, 512> text{};
    const cmsUInt32Number n =
        cmsGetProfileInfoASCII(p.get(), cmsInfoDescription, "en", "US", text.data(), text.size());
    // A readable profile without a description gives an empty string, distinct from none for
    // unreadable data.
    if (n == 0) return std::string();
    return std::string(text.data());
}

// Carries real ICC bytes, so isImplicitSRGB is false for it as long as those bytes could be built;
// grey below stays untagged.
ColourSpace ColourSpace::sRGB() { return ColourSpace{ColourModel::rgb, std::nullopt, sRGBProfileData(), std::nullopt}; }

ColourSpace ColourSpace::grey() { return ColourSpace{ColourModel::grey, std::nullopt, {}, std::nullopt}; }

const std::vector<uint8_t>& ColourSpace::sRGBProfileData() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes;
        detail::Profile p = detail::sRGBProfile();
        cmsUInt32Number size = 0;
        // The first call, without a buffer, only reports the size needed; the second writes the
        // bytes. On failure the result stays empty.
        if (p && cmsSaveProfileToMem(p.get(), nullptr, &size) && size > 0) {
            bytes.resize(size);
            if (!cmsSaveProfileToMem(p.get(), bytes.data(), &size)) bytes.clear();
        }
        return bytes;
    }();
    return data;
}

}  // namespace zendry::platform
