// The per-image pass: each batch's stored image data fetched through qpdf and checked against what the
// image's dictionary declares, leaving in `source` exactly what the encoder starts from.
#include "worker/pdf/InPlaceLadder.hpp"

#include "core/files/PlainFile.hpp"
#include "core/pdf/PDFJPEGHeader.hpp"
#include "core/pdf/PDFNumbers.hpp"
#include "core/pdf/PDFStreamWrappers.hpp"
#include "platform/dispatch/ParallelLoop.hpp"
#include "platform/process/NewFile.hpp"
#include "worker/encoders/EncoderContext.hpp"

#include <array>
#include <cmath>
#include <unordered_set>

namespace zendry {

namespace {

// Settles every pending item of a batch as either `ready`, with its encoder input in `source`, or
// `unusable`, with a note. `runPass` works on the driver's thread: it cuts the batch into chunks,
// checks time and scratch space before each, and exports the chunk's streams. Only then do
// parallel jobs call `checkImage`, each changing its own item and reading the shared map of
// exported files. Settled items are passed over if `runPass` sees them again.
constexpr size_t headerBytesExamined = 1'000'000;

}  // namespace

// Gray samples are judged by the Shannon entropy of their histogram: 16 equally frequent levels
// give exactly 4 bits and pass, 8 give 3 bits and fail. RGB samples are judged by counting
// distinct colours, and empty input is never a photograph.
bool isPhotographic(std::span<const uint8_t> samples, int64_t components) {
    if (samples.empty()) return false;
    if (components == 1) {
        std::array<int64_t, 256> counts{};
        for (uint8_t b : samples) ++counts[b];
        const double n = static_cast<double>(samples.size());
        double entropy = 0;
        for (int64_t count : counts) {
            // An unused level must be skipped, because 0 times log2(0) is not a number and would
            // spoil the whole sum.
            if (count == 0) continue;
            const double p = static_cast<double>(count) / n;
            entropy -= p * std::log2(p);
        }
        return entropy >= 4.0;
    }
    std::unordered_set<uint32_t> colours;
    for (size_t i = 0; i + 2 < samples.size(); i += 3) {
        colours.insert(static_cast<uint32_t>(samples[i]) << 16 | static_cast<uint32_t>(samples[i + 1]) << 8 |
                       samples[i + 2]);
        // Stopping at the 257th colour keeps the set small however large the image is.
        if (colours.size() > 256) return true;
    }
    return false;
}

void InPlaceLadder::runPass(std::span<Item> batch) {
    std::vector<Item*> pending;
    for (auto& item : batch)
        if (!item.ready && !item.unusable) pending.push_back(&item);
    if (pending.empty()) return;
    int64_t counter = 0;
    size_t front = 0;
    // scratchCap and inputBytes are computed here, on the driver's thread, before any job reads them.
    (void)scratchCap();
    (void)inputBytes();
    while (front < pending.size()) {
        // At least one item is taken each time, so the loop always advances, even past an image
        // larger than the byte limit. Stored sizes of 30, 15 and 10 million give a first chunk of
        // two, since 45 million fits under 48 million and 55 million does not.
        const size_t length = batchLength(pending.size() - front,
                                          [&](size_t i) { return pending[front + i]->candidate.storedBytes; });
        const std::span<Item*> chunk(pending.data() + front, length);
        int64_t stored = 0;
        for (const Item* item : chunk) stored += item->candidate.storedBytes;
        counter += 1;
        const bool outOfTime = !(secondsSinceStart() < hardStop_);
        // The room asked for is the input's size plus twice the chunk's stored bytes, on top of
        // what is already used. With a cap of 400,000,000, an input of 100,000,000 and a chunk of
        // 48,000,000, the pass goes on while at most 204,000,000 are in use.
        if (outOfTime || scratchCap() < inputBytes() + 2 * stored + scratchUsed()) {
            // Every item still waiting is given up, not just this chunk, so none is left without a
            // verdict.
            for (size_t i = front; i < pending.size(); ++i) {
                Item& item = *pending[i];
                item.unusable = true;
                item.note = secondsSinceStart() < hardStop_ ? "no disk left for the pass" : "no time left to read the image";
            }
            // Running out of time must not be reported as a full disk, and a flag set earlier
            // stays set.
            diskStopped_ = diskStopped_ || secondsSinceStart() < hardStop_;
            return;
        }
        front += length;
        std::map<std::string, std::filesystem::path> files;
        // JPEG data is exported exactly as stored, leaving its outer filters to `checkImage`,
        // while for the other kind qpdf undoes the filters and delivers plain samples.
        for (const auto& [kind, level] : {std::pair{PDFImageCandidate::Kind::dct, "none"},
                                          std::pair{PDFImageCandidate::Kind::flate, "generalized"}}) {
            std::vector<std::string> references;
            for (const Item* item : chunk)
                if (item->candidate.kind == kind) references.push_back(item->candidate.reference);
            if (references.empty()) continue;
            // The counter and the level make the prefix unique within this call, so one export
            // cannot overwrite the files of another.
            auto exported = exportObjects(hardStop_, references, level,
                                          "ladder-stored-" + std::to_string(counter) + "-" + level);
            files.merge(exported);
        }
        platform::parallelFor(chunk.size(), [&](size_t i) {
            Item& item = *chunk[i];
            const int64_t weight = pdfnumbers::saturatingProduct(item.candidate.width, item.candidate.height);
            imageGate_.enter(weight);
            // No exception may leave this block: the gate has to be left with the same weight it
            // was entered with, or that share would stay taken for the jobs still waiting.
            try {
                checkImage(item, files);
            } catch (...) {
                item.unusable = true;
                if (!item.note) item.note = "stream not readable";
            }
            imageGate_.leave(weight);
        });
    }
}

void InPlaceLadder::checkImage(Item& item, const std::map<std::string, std::filesystem::path>& stored) {
    const auto& candidate = item.candidate;
    const auto file = stored.find(candidate.reference);
    const auto data = file == stored.end() ? std::nullopt : plainfile::readBytes(file->second, plainfile::noLimit);
    if (!data) {
        item.unusable = true;
        item.note = "stream not readable";
    } else if (candidate.kind == PDFImageCandidate::Kind::dct) {
        // The last filter is the JPEG coding itself and stays; the ones before it are undone here.
        // For [/FlateDecode /DCTDecode] only the Flate layer is removed. The test for an empty
        // list avoids stepping back from its start.
        const std::vector<std::string> wrappers(candidate.filters.begin(),
                                                candidate.filters.empty() ? candidate.filters.begin()
                                                                          : candidate.filters.end() - 1);
        const auto jpeg = pdfstreamwrappers::decode(*data, wrappers);
        const auto header =
            jpeg ? PDFJPEGHeader::parse(std::span(*jpeg).first(std::min(jpeg->size(), headerBytesExamined)))
                 : std::nullopt;
        // The replacement is chosen from the dictionary's values, so a JPEG that disagrees with
        // them is left alone. If unwrapping failed there is no header either, and `*jpeg` below is
        // not reached.
        const bool asDeclared = header && header->width == candidate.width && header->height == candidate.height &&
                                header->components == candidate.components && header->precision == 8;
        if (!asDeclared || !platform::writeNewFile(item.source, *jpeg)) {
            item.unusable = true;
            item.note = "JPEG not readable as declared";
        } else {
            // The new file must beat both the bare JPEG and its stored form: 900,000 bytes stored
            // as 880,000 set the mark at 880,000.
            item.beat = std::min(static_cast<int64_t>(jpeg->size()), candidate.storedBytes);
            item.sampling = header->sampling.value_or("444");
            item.ready = true;
        }
    } else {
        const int64_t expected = pdfnumbers::saturatingProduct(
            pdfnumbers::saturatingProduct(candidate.width, candidate.height), candidate.components);
        if (static_cast<int64_t>(data->size()) != expected) {
            item.unusable = true;
            item.note = "samples are not the declared size";
        } else if (!isPhotographic(*data, candidate.components)) {
            item.unusable = true;
            item.note = "not photographic";
        } else if (!platform::writeNewFile(item.source, *data)) {
            item.unusable = true;
            item.note = "samples not writable";
        } else {
            // `beat` keeps the stored size that `scan` gave it, because the raw samples are far
            // from what the file really spends on the image.
            item.sampling = "420";
            item.ready = true;
        }
    }
    if (file != stored.end()) removeQuietly(file->second);
}

}  // namespace zendry
