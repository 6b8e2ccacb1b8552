/*
 * Replaces images inside a PDF by smaller encodings and leaves the rest of the document to qpdf. A
 * run scans for candidate images, works through them in batches while time remains, and encodes
 * each batch in parallel. The surviving encodings are hashed and written back together through one
 * qpdf JSON update. Items carry the state from step to step: an item with an encoding is replaced,
 * one without keeps its image and may have a note that says why. The run gives no outcome when
 * nothing was replaced.
 */
#include "worker/pdf/InPlaceLadder.hpp"

#include "core/files/FileSize.hpp"
#include "core/files/PlainFile.hpp"
#include "core/jobs/DeterministicPresets.hpp"
#include "core/pdf/PDFNumbers.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/dispatch/ParallelLoop.hpp"
#include "platform/process/NewFile.hpp"
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/encoders/EncoderContext.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zendry {

double environmentSeconds(const char* name, double fallback) { return environmentlimit::limit(name, fallback); }

// The smallest density over both axes of every drawing: placements of 300 x 150 and 200 x 220 dpi
// give 150. An image without placements gives 0, not infinity.
double InPlaceLadder::Item::lowestDPI() const {
    if (placements.empty()) return 0;
    double lowest = std::numeric_limits<double>::infinity();
    for (const auto& placement : placements) lowest = std::min(lowest, std::min(placement.dpiX, placement.dpiY));
    return lowest;
}

InPlaceLadder::InPlaceLadder(Compressor job, pdfimagerules::Rules rules, PDFObjectTable objects,
                             std::vector<std::string> pages, std::filesystem::path cjpegli,
                             std::function<void(double)> progress)
    : job_(std::move(job)),
      rules_(std::move(rules)),
      objects_(std::move(objects)),
      pages_(std::move(pages)),
      cjpegli_(std::move(cjpegli)),
      progress_(std::move(progress)),
      latestStart_(environmentSeconds("ZENDRY_PDF_IMAGE_LATEST_START", 45)),
      hardStop_(environmentSeconds("ZENDRY_PDF_IMAGE_HARD_STOP", 65)) {}

// Counted from the start of the job's detail budget, not from run(), so time spent before the
// ladder uses up its window too.
double InPlaceLadder::secondsSinceStart() const {
    return std::chrono::duration<double>(Compressor::Clock::now() - job_.detailBudget->started).count();
}

std::filesystem::path InPlaceLadder::sourceCopy() const { return job_.sourceCopyURL(); }

// Read once and then remembered. The variable can lower the default cap but not raise it: a larger
// number is cut to the default, and text that is not a whole number, or overflows 64 bits, leaves
// the default. A plus sign is stripped because from_chars does not accept one; a negative number
// is kept and makes writeBack stop for lack of space.
int64_t InPlaceLadder::scratchCap() {
    if (!scratchCap_) {
        scratchCap_ = defaultScratchCap;
        if (const char* text = std::getenv("ZENDRY_PDF_IMAGE_SCRATCH_CAP")) {
            std::string_view body(text);
            const bool negative = !body.empty() && body.front() == '-';
            if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
            const bool digitsOnly = !body.empty() && std::all_of(body.begin(), body.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            const std::string number = (negative ? "-" : "") + std::string(body);
            int64_t value = 0;
            const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value, 10);
            if (digitsOnly && parsed.ec == std::errc() && parsed.ptr == number.data() + number.size())
                scratchCap_ = std::min(value, defaultScratchCap);
        }
    }
    return *scratchCap_;
}

int64_t InPlaceLadder::inputBytes() {
    if (!inputBytes_) {
        try {
            inputBytes_ = fileSize(sourceCopy());
        } catch (...) {
            // A size that cannot be read is remembered as 0, so it is not asked for again.
            inputBytes_ = 0;
        }
    }
    return *inputBytes_;
}

// Adds up the entries directly in the scratch folder, without going into subfolders; one whose
// size cannot be read adds nothing.
int64_t InPlaceLadder::scratchUsed() const {
    std::error_code error;
    std::filesystem::directory_iterator entries(job_.scratch(), error);
    if (error) return 0;
    int64_t sum = 0;
    for (const auto& entry : entries) {
        std::error_code sizeError;
        const auto size = entry.file_size(sizeError);
        if (!sizeError) sum += static_cast<int64_t>(size);
    }
    return sum;
}

// Takes images from the front while both the count and the stored bytes stay within their limits.
// The first is taken whatever its size, so a batch is never empty while images remain and the
// run's loop moves on. If the byte limit were 10, sizes 6, 3 and 2 would give a length of 2: 9
// fits, 11 does not.
size_t InPlaceLadder::batchLength(size_t count, const std::function<int64_t(size_t)>& storedAt) {
    if (count == 0) return 0;
    size_t length = 1;
    int64_t bytes = storedAt(0);
    while (length < count && length < static_cast<size_t>(batchImages) && bytes + storedAt(length) <= batchStoredBytes) {
        bytes += storedAt(length);
        ++length;
    }
    return length;
}

nlohmann::json InPlaceLadder::imageReport(const Item& item) const {
    const auto& candidate = item.candidate;
    nlohmann::json row = {
        {"ref", candidate.reference},
        {"w", candidate.width},
        {"h", candidate.height},
        {"components", candidate.components},
        {"kind", candidate.kind == PDFImageCandidate::Kind::dct ? "dct" : "flate"},
        {"stored", candidate.storedBytes},
        {"beat", item.beat},
        {"dpi", item.lowestDPI()},
    };
    nlohmann::json drawings = nlohmann::json::array();
    for (const auto& placement : item.placements)
        drawings.push_back({{"page", placement.page},
                            {"bbox", placement.bbox},
                            {"dpiX", placement.dpiX},
                            {"dpiY", placement.dpiY}});
    row["drawings"] = std::move(drawings);
    // These keys appear only for an image that still has its encoding, so a row without "bytes"
    // was not replaced.
    if (item.encoded) {
        row["q"] = candidate.kind == PDFImageCandidate::Kind::dct ? 80 : 82;
        row["bytes"] = item.encoded->bytes;
        row["encodedWidth"] = item.encoded->width;
        row["encodedHeight"] = item.encoded->height;
        if (item.resampledTo) row["resampledToDPI"] = *item.resampledTo;
    }
    if (item.note) row["note"] = *item.note;
    return row;
}

// Describes each new stream in one JSON update, its data named by file path, and lets qpdf apply
// it to the source copy. The encoded files must therefore still exist here. Gives false on failure
// instead of throwing, and removes what a failed qpdf run may have left at `out`.
bool InPlaceLadder::writeBack(const std::vector<std::pair<Item*, Encoded>>& pairs, const std::filesystem::path& out) {
    nlohmann::json updates = nlohmann::json::object();
    for (const auto& [item, encoded] : pairs) {
        // A new width and height go into the dictionary only when the encoding changed the size.
        const bool resized = encoded.width != item->candidate.width || encoded.height != item->candidate.height;
        updates[pdfobjects::entryKey(item->candidate.reference)] = {
            {"stream",
             {{"dict", item->candidate.replacementDictionary(resized ? std::optional(encoded.width) : std::nullopt,
                                                             resized ? std::optional(encoded.height) : std::nullopt)},
              {"datafile", encoded.file.string()}}}};
    }
    const auto update = job_.scratch() / "ladder-update.json";
    bool written = false;
    // The result is reckoned to be as large as the input: with a cap of 100, an input of 60 and 50
    // in use, 110 does not fit and qpdf is not started.
    if (scratchCap() < inputBytes() + scratchUsed()) {
        std::lock_guard guard(lock_);
        diskStopped_ = true;
    } else if (!updates.empty()) {
        std::string document;
        try {
            // dump throws on text that is not valid UTF-8, which then counts as an update that
            // could not be written.
            document = nlohmann::json{{"qpdf", {{{"jsonversion", 2}}, updates}}}.dump();
        } catch (...) {
            document.clear();
        }
        removeQuietly(update);
        if (!document.empty() &&
            platform::writeNewFile(update, {reinterpret_cast<const uint8_t*>(document.data()), document.size()})) {
            std::vector<std::string> arguments{"--update-from-json=" + update.string()};
            const auto& presets = job_.runState->archivalPDF ? deterministicpresets::pdfQpdfArchivalArguments()
                                                             : deterministicpresets::pdfQpdfArguments();
            arguments.insert(arguments.end(), presets.begin(), presets.end());
            arguments.push_back(sourceCopy().string());
            arguments.push_back(out.string());
            try {
                written = job_.runNamedTool("qpdf", arguments).succeeded();
            } catch (...) {
                written = false;
            }
        }
        if (!written) removeQuietly(out);
    } else {
        removeQuietly(out);
    }
    removeQuietly(update);
    return written;
}

// Reads each encoding back and keeps its digest for the outcome's replacements. A file that is
// unreadable or whose length differs from the recorded one loses its encoding, so the original
// image stays in the PDF.
void InPlaceLadder::digestEncoded(std::span<Item> batch) {
    for (auto& item : batch) {
        if (!item.encoded) continue;
        const auto bytes = plainfile::readBytes(item.encoded->file, plainfile::noLimit);
        if (bytes && static_cast<int64_t>(bytes->size()) == item.encoded->bytes) {
            item.encoded->sha256 = platform::Sha256::hex(platform::Sha256::of(*bytes));
        } else {
            removeQuietly(item.encoded->file);
            item.encoded.reset();
            item.note = "could not be encoded";
        }
    }
}

// Deletes the encoded files as well, so it may run only after writeBack, when qpdf has read them.
void InPlaceLadder::removeIntermediates(std::span<const Item> items, bool keepScratch) const {
    if (keepScratch) return;
    for (const auto& item : items) {
        removeQuietly(item.source);
        removeQuietly(item.pixels);
        if (item.encoded) removeQuietly(item.encoded->file);
    }
}

// Gives the rewritten file with its replacements, or nothing when the scan fails or finds no
// image, no encoding survives, or the write fails. A failed scan counts as an empty one.
std::optional<InPlaceLadder::Outcome> InPlaceLadder::run() {
    const auto begun = Compressor::Clock::now();
    std::vector<Item> items;
    try {
        items = scan();
    } catch (...) {
        items.clear();
    }
    if (items.empty()) return std::nullopt;
    const bool keepScratch = keepsScratch();
    const size_t total = items.size();
    size_t front = 0;
    const auto report = [&](double fraction) {
        if (progress_) progress_(fraction);
    };
    // Computed on this thread before any parallel job reads them.
    (void)scratchCap();
    (void)inputBytes();
    // The time is checked between batches, so one that began just before the limit is still
    // finished here.
    while (front < total && secondsSinceStart() < latestStart_) {
        const std::span<Item> batch = std::span(items).subspan(
            front, batchLength(total - front, [&](size_t i) { return items[front + i].candidate.storedBytes; }));
        // Moved on before the work starts: everything before `front` has had its turn, and
        // everything from it on has not.
        front += batch.size();
        runPass(batch);
        platform::parallelFor(batch.size(), [&](size_t i) {
            Item& item = batch[i];
            // An image weighs its pixel count at the gate, so 4000 x 3000 enters with 12,000,000;
            // the product saturates instead of overflowing.
            const int64_t weight = pdfnumbers::saturatingProduct(item.candidate.width, item.candidate.height);
            imageGate_.enter(weight);
            // Errors stop here, so that the gate is always left with the weight it was entered
            // with and one bad image does not end the batch. A more exact note set earlier is
            // kept.
            try {
                encodeAndCompare(item);
            } catch (...) {
                if (!item.note) item.note = "could not be encoded";
            }
            imageGate_.leave(weight);
        });
        digestEncoded(batch);
        for (const auto& item : batch) {
            removeQuietly(item.source);
            removeQuietly(item.pixels);
        }
        report(static_cast<double>(front) / static_cast<double>(total));
    }
    // A run stopped by time after 8 of 20 images last reported 0.4, so the end is reported
    // separately.
    report(1);
    for (size_t i = front; i < total; ++i)
        if (!items[i].note) items[i].note = "no time left";
    report_["diskStopped"] = diskStopped_;
    report_["scratchCap"] = scratchCap();
    report_["stoppedByTime"] = front < total;

    std::vector<std::pair<Item*, Encoded>> pairs;
    for (auto& item : items)
        if (item.encoded) pairs.emplace_back(&item, *item.encoded);
    // Built on demand, after the notes and encodings are settled.
    const auto rows = [&] {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& item : items) list.push_back(imageReport(item));
        return list;
    };
    const auto out = job_.scratch() / "pdf-inplace.pdf";
    // Without a replacement the report is still completed, though no outcome carries it.
    if (pairs.empty() || !writeBack(pairs, out)) {
        report_["replaced"] = 0;
        report_["rows"] = rows();
        removeIntermediates(items, keepScratch);
        return std::nullopt;
    }
    report_["replaced"] = static_cast<int64_t>(pairs.size());
    const double seconds = std::chrono::duration<double>(Compressor::Clock::now() - begun).count();
    // Rounded to tenths: 12.34 becomes 123.4, then 123, then 12.3.
    report_["seconds"] = std::round(seconds * 10) / 10;
    report_["rows"] = rows();
    Outcome outcome;
    outcome.file = out;
    for (const auto& [item, encoded] : pairs) {
        PDFSemanticGraph::StreamReplacement replacement;
        replacement.sha256 = encoded.sha256;
        // Sizes are given only for a resampled image, by the same test that writeBack uses for the
        // dictionary, so the two agree.
        if (encoded.width != item->candidate.width || encoded.height != item->candidate.height) {
            replacement.width = encoded.width;
            replacement.height = encoded.height;
        }
        outcome.replacements[item->candidate.reference] = replacement;
    }
    outcome.report = report_;
    removeIntermediates(items, keepScratch);
    return outcome;
}

}  // namespace zendry
