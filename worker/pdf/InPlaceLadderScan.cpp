// Choosing the images the ladder may replace: the candidate scan, the content walk over every page and
// form read through qpdf, and the qpdf object export the later steps share.
#include "worker/pdf/InPlaceLadder.hpp"

#include "core/files/PlainFile.hpp"
#include "core/pdf/PDFNumbers.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/encoders/EncoderContext.hpp"

#include <algorithm>
#include <set>

namespace zendry {

using nlohmann::json;

namespace {

// Decides which images are worth working on and gives each its scratch file names. `scan` lists
// the candidates, has `readContentStreams` fetch the drawing instructions in batches, walks them
// to find where each image is drawn, and then drops candidates one rule at a time, recording
// counts and reasons in `report_`. An empty list comes back when time is short or the walk reports
// a problem. `exportObjects` is the single route to qpdf's stream data here; the per-image pass
// uses it too.
constexpr int64_t contentBatchStreams = 400;
constexpr int64_t contentBatchBytes = 32'000'000;
// This limit applies to the declared /Length, before anything is exported; the next one applies to
// the decoded data, which can be far larger than its stored form.
constexpr int64_t contentStreamUnread = 16'000'000;
constexpr size_t contentDataDropped = 64'000'000;

const json* streamDictionaryOf(const PDFObjectTable& objects, const std::string& reference) {
    const json* entry = pdfobjects::entry(objects, reference);
    return entry ? pdfobjects::streamDictionary(*entry) : nullptr;
}

}  // namespace

// Adds the image to the tally for its reason and copies both tallies into the report at once, so
// the report is current after each call. Two images of 5,000 and 7,000 bytes under one reason show
// as 2 images and 12,000 bytes.
void InPlaceLadder::note(const std::string& reason, const PDFImageCandidate& candidate) {
    std::lock_guard guard(lock_);
    noted_[reason] += 1;
    notedBytes_[reason] += candidate.storedBytes;
    report_["notSearched"] = noted_;
    report_["notSearchedBytes"] = notedBytes_;
}

std::vector<InPlaceLadder::Item> InPlaceLadder::scan() {
    auto found = pdfimagecandidates::scan(objects_, rules_.minSide, rules_.maxPixels);
    // The total covers skipped images as well, so the tallies added below bring it up to
    // everything the candidate scan counted.
    int64_t images = static_cast<int64_t>(found.candidates.size());
    json skipped = json::object();
    for (const auto& [label, tally] : found.skipped) {
        images += tally.count;
        skipped[label] = {{"images", tally.count}, {"bytes", tally.bytes}};
    }
    report_["images"] = images;
    report_["skipped"] = skipped;
    report_["candidates"] = found.candidates.size();
    // Checked before the content is read, since the qpdf runs and the walk that follow take time
    // that later steps would lack.
    if (!(secondsSinceStart() < latestStart_)) {
        report_["stopped"] = "no time left to read the file's content";
        return {};
    }
    const auto content = readContentStreams();
    report_["contentStreams"] = content.size();
    // A stream that was too large, unreadable or oddly filtered is missing from `content`, and the
    // walk is told so by an empty optional.
    const auto walk = pdfimageplacements::find(
        objects_, pages_, [&](const std::string& reference) -> std::optional<std::span<const uint8_t>> {
            const auto at = content.find(reference);
            if (at == content.end()) return std::nullopt;
            return std::span<const uint8_t>(at->second);
        });
    report_["walkProblems"] = walk.problems;
    // One problem stops the whole ladder: a drawing the walk did not see could be the largest one,
    // and the resolution worked out from the others would then be too high.
    if (!walk.problems.empty()) {
        report_["stopped"] = "content walk incomplete";
        return {};
    }
    const auto counts = pdfimageplacements::referenceCounts(objects_);
    auto& candidates = found.candidates;
    // The largest stored images come first, so limited time and disk go to them before the small
    // ones. Equal sizes are ordered by reference, which keeps the order the same from run to run.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.storedBytes != b.storedBytes) return a.storedBytes > b.storedBytes;
        return a.reference < b.reference;
    });
    std::vector<Item> items;
    for (size_t i = 0; i < candidates.size(); ++i) {
        auto& candidate = candidates[i];
        const auto placed = walk.placements.find(candidate.reference);
        if (placed == walk.placements.end() || placed->second.empty()) {
            note("unplaced", candidate);
            continue;
        }
        const auto count = counts.find(candidate.reference);
        const auto sites = walk.sites.find(candidate.reference);
        // Every reference to the image in the file must be accounted for by the walk. With 3
        // references and 2 sites, something else uses the image in a way whose size on the page is
        // unknown, so it is left alone. A missing entry counts as 0 on either side.
        if ((count == counts.end() ? 0 : count->second) != (sites == walk.sites.end() ? 0 : sites->second)) {
            note("also used where no drawing is placed", candidate);
            continue;
        }
        if (candidate.storedBytes < rules_.minStoredBytes) {
            note("under " + std::to_string(rules_.minStoredBytes) + " bytes", candidate);
            continue;
        }
        Item item;
        item.placements = placed->second;
        // The index is the position in the sorted candidates, so the numbers may have gaps but are
        // not repeated.
        item.source = job_.scratch() / ("ladder-source-" + std::to_string(i) + ".bin");
        item.pixels = job_.scratch() / ("ladder-pixels-" + std::to_string(i) + ".pnm");
        // Read before the candidate is moved from on the next line. For a JPEG, `checkImage` may
        // lower this mark later.
        item.beat = candidate.storedBytes;
        item.candidate = std::move(candidate);
        items.push_back(std::move(item));
    }
    report_["searched"] = items.size();
    return items;
}

std::map<std::string, std::vector<uint8_t>> InPlaceLadder::readContentStreams() {
    // A set, because pages can share a stream and each one needs to be exported only once.
    std::set<std::string> streams;
    for (const auto& page : pages_) {
        const json* entry = pdfobjects::entry(objects_, page);
        const json* dictionary = entry ? pdfobjects::member(*entry, "value") : nullptr;
        if (!dictionary || !dictionary->is_object()) continue;
        const json* contents = pdfobjects::member(*dictionary, "/Contents");
        if (!contents) continue;
        const auto addReferences = [&](const json& list) {
            for (const auto& element : list)
                if (const auto reference = pdfimageplacements::isReference(&element)) streams.insert(*reference);
        };
        // /Contents may be a reference to a stream, a reference to an array of streams, or an
        // array written in place; all three end up as stream references in the set.
        if (const auto reference = pdfimageplacements::isReference(contents)) {
            if (streamDictionaryOf(objects_, *reference)) {
                streams.insert(*reference);
            } else if (const json* target = pdfobjects::entry(objects_, *reference)) {
                const json* value = pdfobjects::member(*target, "value");
                if (value && value->is_array()) addReferences(*value);
            }
        } else if (contents->is_array()) {
            addReferences(*contents);
        }
    }
    // Forms are gathered from the whole object table, whether or not a page draws them, because
    // which ones are reached is known only after the walk. The key "obj:12 0 R" yields the
    // reference "12 0 R".
    for (const auto& [key, entry] : objects_.items()) {
        if (key.rfind("obj:", 0) != 0) continue;
        const json* dictionary = pdfobjects::streamDictionary(entry);
        const std::string* subtype = dictionary ? pdfobjects::text(*dictionary, "/Subtype") : nullptr;
        if (subtype && *subtype == "/Form") streams.insert(key.substr(4));
    }

    std::map<std::string, std::vector<uint8_t>> content;
    std::vector<std::string> batch;
    int64_t batchBytes = 0;
    int64_t counter = 0;
    for (const auto& reference : streams) {
        const json* dictionary = streamDictionaryOf(objects_, reference);
        if (!dictionary) continue;
        std::vector<std::string> filters;
        if (const json* filter = pdfobjects::member(*dictionary, "/Filter")) {
            if (filter->is_string()) filters.push_back(filter->get<std::string>());
            else if (filter->is_array())
                for (const auto& name : *filter)
                    if (name.is_string()) filters.push_back(name.get<std::string>());
        }
        // A stream is left out as soon as one of its filters is not a plain wrapper. A stream
        // without filters passes, as the test holds for an empty list.
        if (!std::all_of(filters.begin(), filters.end(),
                         [](const std::string& name) { return pdfimagecandidates::isWrapper(name); }))
            continue;
        const json* declared = pdfobjects::member(*dictionary, "/Length");
        // A /Length that is missing or is not a number counts as 0, so such streams are limited by
        // the batch count and by the size check after decoding.
        const int64_t length = declared && declared->is_number() ? pdfnumbers::truncated(*declared).value_or(0) : 0;
        if (length > contentStreamUnread) continue;
        // The batch is sent off before the new stream would push it over the limit: with
        // 30,000,000 bytes waiting, one of 5,000,000 starts the next batch.
        if (!batch.empty() && batchBytes + length > contentBatchBytes) readContentBatch(batch, batchBytes, counter, content);
        batch.push_back(reference);
        batchBytes += length;
        if (static_cast<int64_t>(batch.size()) >= contentBatchStreams) readContentBatch(batch, batchBytes, counter, content);
    }
    // Sends off the last, partly filled batch; with nothing waiting it does nothing.
    readContentBatch(batch, batchBytes, counter, content);
    return content;
}

void InPlaceLadder::readContentBatch(std::vector<std::string>& batch, int64_t& batchBytes, int64_t& counter,
                                     std::map<std::string, std::vector<uint8_t>>& content) {
    if (batch.empty()) return;
    counter += 1;
    const auto files = exportObjects(hardStop_, batch, "generalized", "ladder-content-" + std::to_string(counter));
    for (const auto& [reference, file] : files) {
        auto bytes = plainfile::readBytes(file, plainfile::noLimit);
        // Oversized data is dropped, not cut short, so the walk sees the stream as missing and
        // never reads half of it.
        if (bytes && bytes->size() <= contentDataDropped) content[reference] = std::move(*bytes);
        removeQuietly(file);
    }
    // Batch and byte count belong to the caller and must be reset together, or the next batch
    // would be measured wrongly.
    batch.clear();
    batchBytes = 0;
}

// Has qpdf write the data of the given streams into scratch files and returns the file for each
// reference. Failure is not thrown for a run that goes wrong: a reference without data is simply
// absent, so callers must look each one up. The caller removes the returned files.
std::map<std::string, std::filesystem::path> InPlaceLadder::exportObjects(double deadline,
                                                                          const std::vector<std::string>& references,
                                                                          const std::string& decodeLevel,
                                                                          const std::string& prefix) {
    std::map<std::string, std::filesystem::path> result;
    if (references.empty()) return result;
    if (!(secondsSinceStart() < deadline)) return result;
    const auto scratch = job_.scratch();
    const auto jsonFile = scratch / (prefix + ".json");
    std::vector<std::string> arguments{"--json=2", "--json-key=qpdf", "--json-stream-data=file",
                                       "--decode-level=" + decodeLevel,
                                       "--json-stream-prefix=" + (scratch / prefix).string()};
    // qpdf wants the object and generation numbers joined by a comma: in "12 0 R" the spaces are
    // at 2 and 4, which gives "--json-object=12,0".
    for (const auto& reference : references) {
        const auto space = reference.find(' ');
        const auto second = reference.find(' ', space + 1);
        arguments.push_back("--json-object=" + reference.substr(0, space) + "," +
                            reference.substr(space + 1, second - space - 1));
    }
    arguments.push_back(sourceCopy().string());
    // Both limits are seconds counted from the budget's start, so the earlier one is added to that
    // start to get the moment the tool is stopped.
    const auto killAt = job_.detailBudget->started +
                        std::chrono::duration_cast<Compressor::Clock::duration>(
                            std::chrono::duration<double>(std::min(job_.detailBudget->deadline, deadline)));
    int status = -1;
    try {
        status = toolStatus(job_.runNamedTool("qpdf", arguments, jsonFile, false, killAt));
    } catch (...) {
        status = -1;
    }
    if (status == 0) {
        try {
            const auto text = plainfile::readBytes(jsonFile, plainfile::noLimit);
            const auto document = text ? pdfobjects::parseExport(
                                             std::string_view(reinterpret_cast<const char*>(text->data()), text->size()))
                                       : std::nullopt;
            const json* list = document ? pdfobjects::member(*document, "qpdf") : nullptr;
            // In qpdf's version 2 JSON the "qpdf" array ends with the table of objects, after an
            // element of general data.
            if (list && list->is_array() && !list->empty() && list->back().is_object()) {
                const json& table = list->back();
                for (const auto& reference : references) {
                    const json* entry = pdfobjects::entry(table, reference);
                    const json* stream = entry ? pdfobjects::member(*entry, "stream") : nullptr;
                    const std::string* datafile = stream ? pdfobjects::text(*stream, "datafile") : nullptr;
                    if (!datafile) continue;
                    // Only files qpdf wrote for this export are read and later removed.
                    const std::filesystem::path file(*datafile);
                    // The path is rebuilt from scratch folder and bare file name and compared with
                    // the one given, so a path into another folder does not match, nor does a name
                    // without this export's prefix.
                    if (file.lexically_normal() != (scratch / file.filename()).lexically_normal() ||
                        file.filename().string().rfind(prefix, 0) != 0)
                        continue;
                    result[reference] = file;
                }
            }
        } catch (...) {
            // If reading the export fails midway, the entries found so far are dropped too, and
            // callers see the whole export as failed.
            result.clear();
        }
    }
    if (status != 0) {
        // A run that failed or was stopped may have written some data files already; nobody reads them.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(scratch, error)) {
            const auto name = entry.path().filename().string();
            // The dash after the prefix matters: cleaning up for "ladder-content-1" must not
            // remove files of "ladder-content-10".
            if (name.rfind(prefix + "-", 0) == 0) removeQuietly(entry.path());
        }
    }
    removeQuietly(jsonFile);
    return result;
}

}  // namespace zendry
