/*
 * Builds the encoder argument lists and picks the PNG level by image size. Variants of a format
 * share a builder where only a few values differ, and each accessor returns a reference to a
 * function-local static that lasts until the program exits.
 */
#include "core/jobs/DeterministicPresets.hpp"

namespace zendry::deterministicpresets {

namespace {

using Arguments = std::vector<std::string>;

// Each value must directly follow its flag as a separate element; chroma and alphaQuality fill the
// places after "-y" and "--qalpha".
Arguments avifList(const char* chroma, const char* alphaQuality) {
    return {"--no-overwrite", "-q", "68", "-s", "6", "-j", "4", "-y", chroma, "--qalpha", alphaQuality,
            "--cicp", "1/13/6", "-a", "color:tune=iq"};
}

Arguments webpLossyList(const char* alphaQuality) {
    return {"-quiet", "-q", "80", "-m", "4", "-af", "-sharp_yuv", "-alpha_q", alphaQuality, "-metadata", "icc"};
}

}  // namespace

const Arguments& jpegArgumentsBeforeDistance() {
    static const Arguments list{"--quiet", "-d"};
    return list;
}

const Arguments& jpegArgumentsAfterDistance() {
    static const Arguments list{"--chroma_subsampling=420"};
    return list;
}

const Arguments& jpegArguments() {
    static const Arguments list = [] {
        // A copy, so the additions below leave the shared list unchanged. The distance has to come
        // next because that list ends in "-d": the result is --quiet -d 1.4
        // --chroma_subsampling=420.
        Arguments all = jpegArgumentsBeforeDistance();
        all.emplace_back(jpegDistance);
        all.insert(all.end(), jpegArgumentsAfterDistance().begin(), jpegArgumentsAfterDistance().end());
        return all;
    }();
    return list;
}

const Arguments& webpLossyArguments() {
    static const Arguments list = webpLossyList("90");
    return list;
}

const Arguments& webpLossyAlphaArguments() {
    static const Arguments list = webpLossyList("100");
    return list;
}

const Arguments& webpLosslessArguments() {
    // "-exact" keeps the colour values under fully transparent pixels, which the encoder may
    // otherwise alter even in lossless mode.
    static const Arguments list{"-quiet", "-lossless", "-exact", "-m", "4", "-alpha_q", "100", "-metadata", "icc"};
    return list;
}

const Arguments& avifArguments() {
    static const Arguments list = avifList("420", "85");
    return list;
}

const Arguments& avifAlphaArguments() {
    static const Arguments list = avifList("420", "100");
    return list;
}

const Arguments& avifMonochromeArguments() {
    // "400" stores brightness without colour planes, so this list suits greyscale sources only.
    static const Arguments list = avifList("400", "85");
    return list;
}

const Arguments& avifMonochromeAlphaArguments() {
    static const Arguments list = avifList("400", "100");
    return list;
}

int pngLosslessLevelFor(int64_t pixels) {
    // The limit itself counts as large: 2000 × 2000 pixels gets level 3, one pixel fewer gets
    // level 4.
    return pixels >= pngLosslessHeavyPixels ? pngLosslessLevelLarge : pngLosslessLevel;
}

const Arguments& pdfQpdfArguments() {
    static const Arguments list{"--recompress-flate", "--compression-level=9", "--object-streams=generate"};
    return list;
}

const Arguments& pdfQpdfArchivalArguments() {
    // Differs from the list above only in keeping the input's object streams as they are instead
    // of generating new ones.
    static const Arguments list{"--recompress-flate", "--compression-level=9", "--object-streams=preserve"};
    return list;
}

}  // namespace zendry::deterministicpresets
