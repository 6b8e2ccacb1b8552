// Use qpdf's interface without its old smart-pointer type.
#define POINTERHOLDER_TRANSITION 4

#include "platform/pdf/PdfStreamData.hpp"

#include "base/ZendryError.hpp"

#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zendry::platform {

// Copies of a PdfStreamData share this one document. The const methods still work on it, as qpdf
// loads objects when they are first asked for.
struct PdfStreamData::State {
    QPDF document;
};

namespace {

// Counts (and keeps, when asked) what the decoders give, and stops them at the limit by throwing,
// which qpdf turns into a failed read: the rest of the stream is never inflated.
class CappedSink final : public Pipeline {
public:
    // There is no next pipeline: the chain ends here. With `kept` null the bytes are counted and
    // dropped.
    CappedSink(int64_t limit, std::vector<uint8_t>* kept) : Pipeline("capped", nullptr), limit_(limit), kept_(kept) {}

    void write(unsigned char const* data, size_t length) override {
        // Once over the limit, later writes are refused too, even a small one that would fit in
        // the room left.
        if (over_) throw std::length_error("stream over its limit");
        // Subtracting from the limit avoids an overflowing sum. With limit 100 and 90 bytes
        // counted, a chunk of 10 is taken, while one of 11 is refused whole and not counted.
        if (static_cast<int64_t>(length) > limit_ - size_) {
            // Set before throwing, because qpdf may swallow the exception and only report a failed
            // read; callers then learn the cause from `over`.
            over_ = true;
            throw std::length_error("stream over its limit");
        }
        size_ += static_cast<int64_t>(length);
        if (kept_) kept_->insert(kept_->end(), data, data + length);
    }
    void finish() override {}

    int64_t size() const { return size_; }
    bool over() const { return over_; }

private:
    const int64_t limit_;
    std::vector<uint8_t>* kept_;
    int64_t size_ = 0;
    bool over_ = false;
};

// Whether every filter the stream names is one decoded here (qpdf tells a failed decoding and an
// unknown filter apart no other way).
bool generalFilters(QPDFObjectHandle dictionary) {
    static const std::set<std::string> known = {"/FlateDecode",   "/Fl",  "/LZWDecode",       "/LZW",
                                                "/ASCII85Decode", "/A85", "/ASCIIHexDecode",  "/AHx",
                                                "/RunLengthDecode", "/RL"};
    auto filter = dictionary.getKey("/Filter");
    if (filter.isNull()) return true;
    // One name and an array of names are treated alike. Every entry must be known, so a known
    // filter followed by /DCTDecode fails, and an empty array passes like no filter at all.
    std::vector<QPDFObjectHandle> names = filter.isArray() ? filter.getArrayAsVector() : std::vector{filter};
    return std::all_of(names.begin(), names.end(),
                       [](QPDFObjectHandle name) { return name.isName() && known.count(name.getName()); });
}

}  // namespace

PdfStreamData PdfStreamData::open(const std::filesystem::path& file) {
    auto state = std::make_shared<State>();
    try {
        state->document.setSuppressWarnings(true);
        state->document.processFile(file.c_str());
    } catch (const std::exception&) {
        throw ZendryError("The PDF couldn't be read.");
    }
    return PdfStreamData(std::move(state));
}

PdfStreamRead PdfStreamData::read(int64_t number, int64_t generation, int64_t limit, bool keep) const {
    PdfStreamRead out;
    // Checked before the casts to int below. `out` starts as missing, which is what this return
    // and the next one report.
    if (number < 1 || number > INT32_MAX || generation < 0 || generation > INT32_MAX) return out;
    try {
        QPDFObjectHandle stream = state_->document.getObjectByID(static_cast<int>(number), static_cast<int>(generation));
        if (!stream.isStream()) return out;
        // Has to come before piping: afterwards an unknown filter would look like damaged data.
        if (!generalFilters(stream.getDict())) {
            out.status = PdfStreamRead::Status::undecodable;
            return out;
        }
        // A negative limit counts as 0, which only a stream without decoded bytes can meet.
        CappedSink sink(std::max<int64_t>(limit, 0), keep ? &out.bytes : nullptr);
        // The specialized level takes in run length, which `generalFilters` lets through and the
        // generalized level would leave encoded.
        const bool whole = stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_specialized, true, false);
        out.size = sink.size();
        // The limit is asked about first, since a read stopped by the sink can also come back as
        // not whole.
        if (sink.over()) out.status = PdfStreamRead::Status::overLimit;
        else out.status = whole ? PdfStreamRead::Status::whole : PdfStreamRead::Status::damaged;
    } catch (const std::length_error&) {
        // Reached when the sink's exception comes through qpdf; `size` then stays 0, because the
        // line that sets it was skipped.
        out.status = PdfStreamRead::Status::overLimit;
    } catch (const std::exception&) {
        out.status = PdfStreamRead::Status::damaged;
    }
    // A damaged stream keeps the bytes decoded before its error, but a cut-off one gives up its
    // partial bytes and asks for their memory back.
    if (out.status == PdfStreamRead::Status::overLimit || out.status == PdfStreamRead::Status::undecodable) {
        out.bytes.clear();
        out.bytes.shrink_to_fit();
    }
    return out;
}

bool PdfStreamData::streamsDecodeWithin(int64_t limit) const {
    try {
        // One budget for all streams: with a limit of 1000, streams of 600 and 300 bytes leave
        // 100, and a third of 150 ends the count with false.
        int64_t left = limit;
        for (QPDFObjectHandle object : state_->document.getAllObjects()) {
            if (!object.isStream()) continue;
            // The result of the piping is dropped on purpose: a stream that fails to decode
            // doesn't fail the check, it just counts for the bytes that reached the sink.
            CappedSink sink(left, nullptr);
            (void)object.pipeStreamData(&sink, nullptr, 0, qpdf_dl_generalized, true, false);
            if (sink.over()) return false;
            left -= sink.size();
        }
        return true;
    } catch (const std::exception&) {
        // A document whose objects can't be walked gets the same answer as one over the limit.
        return false;
    }
}

std::optional<std::string> PdfStreamData::objectTableJSON() const {
    try {
        std::string text;
        Pl_String sink("object table", nullptr, text);
        // The empty set of wanted objects stands for all of them. If writing fails half way, the
        // text so far is discarded with the exception.
        state_->document.writeJSON(2, &sink, qpdf_dl_none, qpdf_sj_none, "", {});
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> PdfStreamData::pageReferences() const {
    std::vector<std::string> pages;
    try {
        for (auto& page : QPDFPageDocumentHelper(state_->document).getAllPages()) {
            const QPDFObjGen id = page.getObjectHandle().getObjGen();
            pages.push_back(std::to_string(id.getObj()) + " " + std::to_string(id.getGen()) + " R");
        }
    } catch (const std::exception&) {
        // Drops the pages gathered before the error, so the list is never a partial one; callers
        // see a failure as an empty list.
        pages.clear();
    }
    return pages;
}

}  // namespace zendry::platform
