/*
 * Builds the list of copies a preview sheet offers for a job and decides which one is shown and
 * under what name it would be saved. make() first lists the result and the offered alternatives
 * with their state, then picks the copy to show from that list, and the file name and note follow
 * from that pick. A selectable entry has a finished copy, a requestable one can be started or
 * tried again, and no entry is both.
 */
#include "core/presentation/PreviewChoices.hpp"

#include "core/files/PathName.hpp"
#include "core/jobs/Publication.hpp"
#include "core/scratch/ScratchBudget.hpp"
#include "core/sentences/Level.hpp"
#include "core/text/LocalizedLabels.hpp"
#include "core/text/Phrasebook.hpp"
#include "core/text/Presented.hpp"
#include "core/text/UnicodeText.hpp"

namespace zendry {

namespace {

using catalogue::text;

// The first user-perceived character upper-cased, the rest unchanged.
std::string capitalisedFirst(const std::string& s) {
    // Works on grapheme clusters, so a letter and its combining accent are upper-cased together.
    // The result can be longer than the input: ß becomes SS.
    auto clusters = unicodetext::graphemeClusters(s);
    if (clusters.empty()) return s;
    icu::UnicodeString first = unicodetext::toUnicode(clusters.front());
    first.toUpper();
    std::string out = unicodetext::toUtf8(first);
    for (size_t i = 1; i < clusters.size(); ++i) out += clusters[i];
    return out;
}

}  // namespace

std::optional<std::string> PreviewChoices::savingText(int64_t bytes, int64_t originalBytes, Language language) {
    // Also keeps the division below from meeting 0, which make() passes when the job has no
    // response.
    if (originalBytes < 1 || bytes >= originalBytes) return std::nullopt;
    // Multiplied before dividing, as integer division drops the fraction: 1000 to 880 bytes gives
    // 12, while 1000 to 995 gives 0 and so no text.
    const int64_t p = ((originalBytes - bytes) * 100) / originalBytes;
    if (p < 1) return std::nullopt;
    return language::saving(language, p);
}

std::string PreviewChoices::notRequested(Alternative a, Language language) {
    if (auto reason = alternative::reason(a, language))
        return text(Presented::clickToTryReason, {capitalisedFirst(*reason)}, language);
    return text(Presented::clickToTry, language);
}

std::string PreviewChoices::notRequested() { return text(Presented::clickToTry, language::current()); }
std::string PreviewChoices::videoTitle() { return text(Presented::videoTitle, language::current()); }

PreviewChoices PreviewChoices::make(const Job& job, const std::optional<PreviewSlot>& requested, Language language) {
    PreviewChoices out;
    const int64_t original = job.response ? job.response->originalBytes : 0;
    const auto main = job.published();
    if (main) {
        out.choices.push_back({PreviewSlot::result(),
                               job.kind().kind == SourceKind::Kind::video ? text(Presented::videoTitle, language)
                                                                          : std::string(level::title),
                               language::byteCount(language, main->bytes()), true,
                               savingText(main->bytes(), original, language), false});
    } else if (job.state == JobState::unchanged) {
        // An unchanged job still gets a result row that states this, but the row can be neither
        // selected nor requested.
        out.choices.push_back({PreviewSlot::result(), std::string(level::title),
                               text(Presented::stateUnchanged, language), false, std::nullopt, false});
    }
    for (Alternative a : job.offeredAlternatives()) {
        Choice c{PreviewSlot::of(a), alternative::title(a, language), {}, false, std::nullopt, false};
        auto it = job.alternatives.find(a);
        if (it == job.alternatives.end()) {
            c.sizeLabel = notRequested(a, language);
            c.isRequestable = true;
        } else if (auto done = it->second.candidate()) {
            // A WebP copy has to be smaller than the published result to be listed; at equal size
            // it is dropped too, and then even a request cannot show it.
            if (a == Alternative::webp && main && main->bytes() <= done->bytes()) continue;
            c.sizeLabel = language::byteCount(language, done->bytes());
            c.isSelectable = true;
            c.saving = savingText(done->bytes(), original, language);
        } else if (auto sentence = it->second.failureSentence()) {
            c.sizeLabel = phrasebook::localize(*sentence, language);
            // A failed alternative is offered again only if its failure is retryable; otherwise
            // the row just shows the reason.
            c.isRequestable = scratchbudget::isRetryable(it->second);
        } else if (it->second.isQueued()) {
            c.sizeLabel = text(Presented::stateQueued, language);
        } else {
            c.sizeLabel = text(Presented::makingIt, language);
        }
        out.choices.push_back(std::move(c));
    }

    // A request counts only if its copy is listed and finished; otherwise the default below
    // applies.
    if (requested) {
        for (const auto& c : out.choices)
            if (c.isSelectable && c.slot == *requested) out.showing = requested;
    }
    if (!out.showing) {
        // By default only checked copies are considered: the result if it is among them, else the
        // first in list order. An unchecked copy stays selectable but has to be requested.
        std::vector<PreviewSlot> checked;
        for (const auto& c : out.choices) {
            if (!c.isSelectable) continue;
            auto cand = job.candidateAt(c.slot);
            if (cand && cand->isChecked()) checked.push_back(c.slot);
        }
        for (const auto& s : checked)
            if (s.isResult()) out.showing = s;
        if (!out.showing && !checked.empty()) out.showing = checked.front();
    }
    if (out.showing) {
        // Without a candidate both the file name and the note stay empty. The extension is taken
        // from the candidate's artifact, since its format can differ from the source's.
        if (auto cand = job.candidateAt(*out.showing)) {
            out.savesAs = publication::copyName(lastPathComponent(job.source.string()),
                                                pathExtension(cand->artifact().string()), 0,
                                                publication::Naming::besideOriginal);
            if (!cand->result.message.empty()) out.note = phrasebook::localize(cand->result.message, language);
        }
    }
    out.saveTitle = text(Presented::previewSave, language);
    return out;
}

bool PreviewChoices::offersACopy() const {
    for (const auto& c : choices)
        if (c.isSelectable) return true;
    return false;
}

std::optional<std::string> PreviewChoices::showingTitle() const {
    if (!showing) return std::nullopt;
    for (const auto& c : choices)
        if (c.slot == *showing) return c.title;
    return std::nullopt;
}

namespace savehint {

// Without a file name, a general wording for the copy takes its place.
std::string one(const std::optional<std::string>& savesAs, Language language) {
    return text(Presented::saveHintOne, {savesAs ? *savesAs : text(Presented::saveHintCopy, language)}, language);
}

std::string all() { return text(Presented::saveHintAll, language::current()); }

}  // namespace savehint
}  // namespace zendry
