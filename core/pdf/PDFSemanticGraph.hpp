#pragma once

#include "core/pdf/PDFObjectTable.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zendry {

// A PDF object table in which every stream's data is replaced by the SHA-256 of that data, so that two
// documents can be compared object by object without holding their streams.
struct PDFSemanticGraph {
    // A declared replacement of one image stream: the digest of the new data, and the new size when
    // both sides of it are declared.
    struct StreamReplacement {
        std::string sha256;  // 64 lower-case hexadecimal digits
        std::optional<int64_t> width;
        std::optional<int64_t> height;

        bool operator==(const StreamReplacement&) const = default;
    };
    // Original reference text ("12 0 R") -> its declared replacement.
    using Replacements = std::map<std::string, StreamReplacement>;

    PDFObjectTable objects;  // every stream entry holds "dict" and "sha256" in place of "datafile"
    std::string version;     // the header's "pdfversion"

    // Loads an export written by qpdf with --json-key=qpdf, --json-stream-data=file and a stream prefix.
    // Every data file must lie directly in `streamDirectory` with a name that begins with
    // `streamPrefix`, be a regular file and not a link. Throws ZendryError: "Could not verify PDF object
    // structure." for an export over 20,000,000 bytes or of the wrong shape, "Missing PDF stream
    // proof." for a stream without its data file, "Invalid PDF stream proof." for a data file
    // elsewhere, and the too-large-to-verify refusal when the data files pass 200,000,000 bytes;
    // errors of the file system and of the JSON parser as they come.
    static PDFSemanticGraph load(const std::filesystem::path& json, const std::filesystem::path& streamDirectory,
                                 const std::string& streamPrefix);
    // The most stream data, in bytes, that a graph hashes.
    static constexpr int64_t streamDataLimit = 200'000'000;

    // The first difference between this document (the original) and `copy`, as one text, or nothing
    // when the copy holds the same document apart from the declared replacements. Never throws.
    std::optional<std::string> mismatch(const PDFSemanticGraph& copy, const Replacements& replacing = {}) const;
    bool matches(const PDFSemanticGraph& copy, const Replacements& replacing = {}) const {
        return !mismatch(copy, replacing);
    }

    // The same document without Illustrator's editing data: the graph a copy made from `update` must
    // prove equal to, and the qpdf update document that drops /Private from each /Illustrator piece
    // dictionary reached only from pages of exactly the expected shape, which leaves the private
    // streams unreachable.
    struct SharingCopy;
    // Called on the original's graph; nothing when no /Illustrator dictionary qualifies, and nothing
    // when the update cannot be encoded. Never throws.
    std::optional<SharingCopy> illustratorSharingCopy() const;
};

struct PDFSemanticGraph::SharingCopy {
    PDFSemanticGraph expected;
    std::string update;  // the update document, compact with sorted keys
};

}  // namespace zendry
