#pragma once

#include "core/jobs/PNGRoute.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace zendry {

// How the run decides whether a route's copy is published, and what an unchanged result leaves in scratch.
struct PublishRule {
    // The copy may weigh at most this share of the original (a video's rules say how light it must be).
    // Without one the image rules hold: a requested JPEG that is a new file is published as it is, a legacy
    // raster's working copy is not, anything else must be worth publishing.
    std::optional<double> lighterThan;
    // The sentence of an unchanged result, in place of the route's message (the route's message then
    // describes the published copy only).
    std::optional<std::string> unchangedMessage;
    // An unchanged result keeps only the working copy in scratch: none of the route's candidates are left.
    bool tidyWhenUnchanged = false;
};

// What every route hands back to the run, which checks the file and decides the publication once for all.
struct RouteResult {
    // The file to publish: the working copy itself when no smaller copy was made; none when the route made no
    // file at all (a video already light enough is read in place and left as it is).
    std::optional<std::filesystem::path> artifact;
    // The sentence for the result's message.
    std::optional<std::string> message;
    // From the same-format image route: the PNG route taken.
    std::optional<PNGRoute> pngRoute;
    // The copy is the PDF route's sharing copy.
    bool sharingCopy = false;
    PublishRule publishRule;
};

// An image route's result: the file, its sentence and the PNG route taken, under the image rules.
inline RouteResult imageResult(std::filesystem::path artifact, std::optional<std::string> message = std::nullopt,
                               std::optional<PNGRoute> pngRoute = std::nullopt) {
    RouteResult result;
    result.artifact = std::move(artifact);
    result.message = std::move(message);
    result.pngRoute = pngRoute;
    return result;
}

}  // namespace zendry
