/*
 * Turns a job into the texts, badge and progress of its queue row, and into the outcome the mascot
 * reads. The job's state picks the branch, and within the finished states a chosen candidate
 * decides between showing a copy and showing a badge. Worker messages are matched and taken apart
 * in their English wording, then put into the row's language as the last step. The same separator
 * splits those messages and joins the visible parts.
 */
#include "core/presentation/RowPresentation.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/files/PathName.hpp"
#include "core/imaging/HDRGainMap.hpp"
#include "core/imaging/ReadySaving.hpp"
#include "core/sentences/ErrorFallback.hpp"
#include "core/text/Catalogue.hpp"
#include "core/text/LocalizedLabels.hpp"
#include "core/text/Phrasebook.hpp"
#include "core/text/Presented.hpp"
#include "core/text/Sentence.hpp"

namespace zendry {

namespace {

constexpr std::string_view separator = " · ";

std::string text(Presented p, Language language) { return catalogue::text(p, language); }
std::string text(Presented p, const std::vector<PhraseArgument>& arguments, Language language) {
    return catalogue::text(p, arguments, language);
}
// Messages are compared with the English wording whatever language the row is in, so the
// comparison doesn't depend on the user's setting.
const std::string& english(Sentence s) { return catalogue::phrase(s).english; }

std::string joined(const std::vector<std::string>& parts, std::string_view glue) {
    std::string out;
    for (const std::string& part : parts) {
        // Glue is added once something has been written, so empty parts at the front leave no
        // stray separator: "" and "a" give "a".
        if (!out.empty()) out += glue;
        out += part;
    }
    return out;
}

// There is at least one part: an empty message gives one empty string, and a message without the
// glue comes back whole.
std::vector<std::string> split(std::string_view message, std::string_view glue) {
    std::vector<std::string> parts;
    while (true) {
        const auto at = message.find(glue);
        parts.emplace_back(message.substr(0, at));
        // The last part is already stored by now, since substr with npos takes all that remains.
        if (at == std::string_view::npos) break;
        message.remove_prefix(at + glue.size());
    }
    return parts;
}

// The result is a view into the caller's text and must not outlive it. A part made up of blanks
// alone gives an empty view.
std::string_view trimmedSpacesAndTabs(std::string_view part) {
    const auto first = part.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = part.find_last_not_of(" \t");
    return part.substr(first, last - first + 1);
}

// The detail of a job that is left without a copy.
std::string unchangedNote(const std::string& message, Language language) {
    // Having no message and having found no smaller copy read the same to the user, so both get
    // the short text.
    if (message.empty() || message == english(Sentence::noSmallerCopyAtThisQuality))
        return text(Presented::alreadyLight, language);
    const std::string kept = english(Sentence::originalKept) + std::string(separator);
    // English needs no lookup, so the kept-original sentence is replaced by the prefix wherever it
    // occurs and the text around it is copied as it is.
    if (language == Language::english) {
        const std::string prefix = text(Presented::keptPrefix, language);
        std::string out;
        std::string_view rest = message;
        for (auto at = rest.find(kept); at != std::string_view::npos; at = rest.find(kept)) {
            out.append(rest.substr(0, at)).append(prefix);
            rest.remove_prefix(at + kept.size());
        }
        return out.append(rest);
    }
    // In other languages the sentence is replaced only at the start, and the remainder goes to the
    // phrasebook in one piece.
    if (message.starts_with(kept))
        return text(Presented::keptPrefix, language) + phrasebook::localize(message.substr(kept.size()), language);
    return phrasebook::localize(message, language);
}

// The offer follows the JPEG's progress: a plain offer before it has an entry, a making text while
// it is pending, and one with its size once a candidate exists. A job that doesn't offer JPEG, or
// has no reason to give for it, gets none.
std::optional<std::string> jpegOffer(const Job& job, const std::optional<Candidate>& rowCandidate, Language language) {
    const auto offered = job.offeredAlternatives();
    if (std::find(offered.begin(), offered.end(), Alternative::jpeg) == offered.end()) return std::nullopt;
    const auto reason = alternative::reason(Alternative::jpeg, language);
    if (!reason) return std::nullopt;
    const std::string title = alternative::title(Alternative::jpeg, language);
    const auto entry = job.alternatives.find(Alternative::jpeg);
    if (entry == job.alternatives.end()) return text(Presented::offerPlain, {title, *reason}, language);
    const AlternativeState& state = entry->second;
    if (state.isPending()) return text(Presented::offerMaking, {title}, language);
    const auto jpeg = state.candidate();
    // No offer remains if the attempt ended without a candidate, or if the row itself already
    // shows that same JPEG.
    if (!jpeg || rowCandidate == jpeg) return std::nullopt;
    std::string offer =
        text(Presented::offerWithSize, {title, language::byteCount(language, jpeg->bytes()), *reason}, language);
    // The loss of HDR is known only from the worker's message, so it is looked for there and added
    // to the offer as a further part.
    if (jpeg->result.message.find(hdrgainmap::jpegNotKept) != std::string::npos)
        offer.append(separator).append(catalogue::text(Sentence::notKeptHDR, {"JPEG"}, language));
    return offer;
}

}  // namespace

std::optional<std::string> RowPresentation::savingText(int64_t original, int64_t result, Language language) {
    // These tests keep the division away from zero and make the saved amount positive and smaller
    // than the original.
    if (original < 1 || result < 1 || result >= original) return std::nullopt;
    const int64_t saved = original - result;
    if (saved < readysaving::requiredBytes(original)) return std::nullopt;
    // In 128 bits so that no size overflows; the quotient is below 100.
    const auto percent = static_cast<int64_t>(static_cast<__int128>(saved) * 100 / original);
    // Even a saving that meets the required bytes can round down to 0%: 9,000 of 1,000,000 bytes
    // is 0.9%, which gives no text.
    if (percent < 1) return std::nullopt;
    return language::saving(language, percent);
}

std::optional<std::string> RowPresentation::plainNote(std::string_view message, Language language) {
    const std::string& sharing = english(Sentence::sharingCopy);
    const std::string& removed = english(Sentence::illustratorRemoved);
    const std::string merged = catalogue::phrase(Presented::sharingWithoutEditing).english;
    std::vector<std::string> parts;
    for (const std::string& raw : split(message, separator)) {
        const std::string_view part = trimmedSpacesAndTabs(raw);
        // Notes about the preserved original and the quality used are filler in a row; empty parts
        // go too, so that no doubled separator shows.
        if (part.empty() || part == english(Sentence::originalPreservedNote) || part == english(Sentence::zendryQuality) ||
            part == english(Sentence::balancedQuality))
            continue;
        parts.emplace_back(part);
    }
    const auto firstSharing = std::find(parts.begin(), parts.end(), sharing);
    const auto firstRemoved = std::find(parts.begin(), parts.end(), removed);
    // Merging needs both sentences. One alone stays as it is, and their order in the message
    // doesn't matter.
    if (firstSharing != parts.end() && firstRemoved != parts.end()) {
        *firstSharing = merged;
        // Erasing comes after the assignment because it invalidates iterators from the erased part
        // onwards, and firstSharing may be one of them.
        parts.erase(firstRemoved);
    }
    if (parts.empty()) return std::nullopt;
    // The merged sentence has its own catalogue entry and is translated from there; the other
    // parts go through the phrasebook. English parts are ready as they stand.
    if (language != Language::english)
        for (std::string& part : parts)
            part = part == merged ? text(Presented::sharingWithoutEditing, language) : phrasebook::localize(part, language);
    return joined(parts, separator);
}

std::string RowPresentation::alreadyLight() { return text(Presented::alreadyLight, language::current()); }
std::string RowPresentation::alreadyLightSpoken() { return text(Presented::alreadyLightSpoken, language::current()); }

RowPresentation RowPresentation::of(const Job& original, Language language) {
    const Job job = errorfallback::presented(original);
    // Without a response the size is 0, which turns off the saving and leaves out the part naming
    // the original size.
    const int64_t originalBytes = job.response ? job.response->originalBytes : 0;
    const std::optional<Candidate> candidate = job.chosenCandidate();
    RowPresentation row;
    switch (job.state) {
        case JobState::queued:
            row.detail = text(job.waitingForSpace ? Presented::waitingForRoom : Presented::waitingTurn, language);
            break;
        case JobState::running:
            if (!job.progress) {
                row.detail = text(Presented::compressing, language);
            } else {
                // Capped below 100 so that a row never reads 100% before its result arrives.
                const double p = std::isnan(*job.progress) ? 0.0 : *job.progress;
                // The text and the bar are limited separately. Progress of 0.425 reads 42%, and
                // 1.0 reads 99% while the fraction is a full 1.0.
                const double shown = std::clamp(p * 100.0, 0.0, 99.0);
                row.detail = text(Presented::compressingPercent,
                                  {language::percent(language, static_cast<int64_t>(shown))}, language);
                row.fraction = std::clamp(p, 0.0, 1.0);
            }
            break;
        case JobState::ready:
        case JobState::unchanged:
            // Both states can carry a chosen candidate, so the candidate and not the state decides
            // whether a copy is shown.
            if (candidate) {
                row.resultSize = language::byteCount(language, candidate->bytes());
                row.saving = savingText(originalBytes, candidate->bytes(), language);
                std::vector<std::string> parts;
                if (originalBytes >= 1)
                    parts.push_back(text(Presented::fromSize, {language::byteCount(language, originalBytes)}, language));
                std::optional<std::string> note;
                // For a HEIC artifact a fixed sentence stands in for the worker's message, which
                // is then not shown at all.
                if (SourceKind::of("", candidate->result.artifact).isImage(ImageFormat::heic))
                    note = phrasebook::localize(heicrecompression::picked(), language);
                else
                    note = plainNote(candidate->result.message, language);
                if (note) parts.push_back(*note);
                row.detail = joined(parts, separator);
            } else {
                row.tag = Tag::alreadySmall;
                // A ready job without a candidate passes an empty message and so gets the
                // already-light text; an unchanged job passes its own detail.
                row.detail = unchangedNote(job.state == JobState::ready ? std::string() : job.detail, language);
            }
            // Made outside the candidate test, so a row with the already-small badge can still
            // offer a JPEG.
            row.shareOffer = jpegOffer(job, candidate, language);
            break;
        case JobState::skipped:
        case JobState::cancelled:
        case JobState::failed:
            row.tag = job.state == JobState::skipped   ? Tag::leftAsIs
                      : job.state == JobState::failed ? Tag::failed
                                                      : Tag::cancelled;
            // The state's own label fills in for a job that gives no detail, so the row isn't left
            // blank.
            row.detail = job.detail.empty() ? jobstate::label(job.state, language)
                                            : phrasebook::localize(job.detail, language);
            break;
        case JobState::saved:
            // The size comes from the bytes recorded at saving, not from the candidate. Without
            // that record the row still says that the copy was saved.
            if (job.savedBytes) {
                row.resultSize = language::byteCount(language, *job.savedBytes);
                row.saving = savingText(originalBytes, *job.savedBytes, language);
            }
            row.detail = job.saved ? text(Presented::savedAs, {lastPathComponent(job.saved->string())}, language)
                                   : text(Presented::saved, language);
            break;
    }
    return row;
}

namespace rowtag {

// These strings don't follow the language, so they can be compared and read back; title gives the
// words for display.
std::string_view rawValue(RowPresentation::Tag tag) {
    switch (tag) {
        case RowPresentation::Tag::alreadySmall: return "Already small";
        case RowPresentation::Tag::leftAsIs: return "Left as is";
        case RowPresentation::Tag::failed: return "Failed";
        case RowPresentation::Tag::cancelled: return "Canceled";
    }
    return {};
}

std::optional<RowPresentation::Tag> fromRawValue(std::string_view raw) {
    // The search goes through allCases, so a new tag has to be added there as well to be found.
    // Case counts: "failed" matches nothing.
    for (RowPresentation::Tag tag : allCases)
        if (raw == rawValue(tag)) return tag;
    return std::nullopt;
}

std::string title(RowPresentation::Tag tag, Language language) {
    switch (tag) {
        case RowPresentation::Tag::alreadySmall: return text(Presented::tagAlreadySmall, language);
        case RowPresentation::Tag::leftAsIs: return text(Presented::tagLeftAsIs, language);
        case RowPresentation::Tag::failed: return text(Presented::tagFailed, language);
        case RowPresentation::Tag::cancelled: return text(Presented::tagCanceled, language);
    }
    return {};
}

}  // namespace rowtag

namespace jobstate {

std::string label(JobState state, Language language) {
    // The state's numeric value is the index, so the entries must stand in the order in which
    // JobState declares its values, and a new state needs an entry at its own position.
    static constexpr Presented labels[] = {Presented::stateQueued,    Presented::stateRunning, Presented::stateReady,
                                           Presented::stateUnchanged, Presented::stateSkipped, Presented::stateCancelled,
                                           Presented::stateFailed,    Presented::stateSaved};
    return text(labels[static_cast<std::size_t>(state)], language);
}

}  // namespace jobstate

// The outcome is read from the job as given, without the error fallback that a row applies first.
// A ready or unchanged job counts as lighter only with a chosen candidate, a saved one without
// that test, and a skipped job counts as a problem just like a failed one.
FileOutcome fileOutcome(const Job& job) {
    switch (job.state) {
        case JobState::queued:
        case JobState::running: return FileOutcome::pending;
        case JobState::ready:
        case JobState::unchanged: return job.chosenCandidate() ? FileOutcome::lighter : FileOutcome::alreadySmall;
        case JobState::saved: return FileOutcome::lighter;
        case JobState::skipped:
        case JobState::failed: return FileOutcome::problem;
        case JobState::cancelled: return FileOutcome::canceled;
    }
    return FileOutcome::pending;
}

}  // namespace zendry
