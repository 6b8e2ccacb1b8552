#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zendry::platform {

// What reading one stream's data gave. The decoding stops at a limit: nothing past it is ever inflated
// or held.
struct PdfStreamRead {
    enum class Status {
        whole,        // every byte decoded, within the limit
        damaged,      // the data ends in an error; `size` counts what came before it
        overLimit,    // the limit was reached: the stream decodes to more than that
        undecodable,  // a filter beyond Flate, LZW, run length, ASCII85 and ASCIIHex
        missing,      // no such object, or not a stream
    };
    Status status = Status::missing;
    int64_t size = 0;            // decoded bytes seen
    std::vector<uint8_t> bytes;  // the decoded bytes, when they were asked for
};

// A PDF file opened in process through libqpdf for reading stream data and the object table, the same
// view of the file the qpdf program gives. Not shared between threads.
class PdfStreamData {
public:
    // ZendryError when the file cannot be opened as a PDF (a password it needs included).
    static PdfStreamData open(const std::filesystem::path& file);

    // The data of object `number` `generation` with its general filters undone, at most `limit` bytes.
    // `keep` false only counts them.
    PdfStreamRead read(int64_t number, int64_t generation, int64_t limit, bool keep) const;

    // Whether the data of every stream, with the filters qpdf's JSON export undoes ("generalized")
    // undone, comes to at most `limit` bytes in total; each is only counted, and the count stops at the
    // limit.
    bool streamsDecodeWithin(int64_t limit) const;

    // The object table as qpdf's JSON export writes it (version 2, no stream data), and the page
    // references ("3 0 R") in page order, the page tree walked as it really is. Nothing when they
    // cannot be had.
    std::optional<std::string> objectTableJSON() const;
    std::vector<std::string> pageReferences() const;

private:
    struct State;
    explicit PdfStreamData(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace zendry::platform
