#pragma once

#include "worker/driver/Compressor.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace zendry {

// Reading the user's file: its facts, and the one private copy that every route works on.
namespace sourceintake {

// The facts of the item at the path, links not followed. Throws the system's error when it cannot be read.
SourceFacts facts(const std::filesystem::path& source);

// What the private copy tells about the source.
struct PrivateCopy {
    // The copy's size: the original size of the run.
    int64_t bytes = 0;
    // The copy starts with "%PDF-".
    bool isPDF = false;
    // Its first bytes carry the signature of an image format the image layer reads.
    bool isImage = false;
};

// Opens the source once without following a link or blocking, copies it from that descriptor into a new
// file of the scratch folder (exclusive, not through a link, mode 0600), secures the copy and checks
// that the source did not change meanwhile. Throws the refusals of the run's intake.
PrivateCopy copyPrivately(const std::filesystem::path& source, const SourceFacts& facts,
                          const ScratchFolder& scratch, const std::string& copyName);

}  // namespace sourceintake
}  // namespace zendry
