/*
 * Turns a list of jobs into one status line. While work remains, the line comes from
 * compressingLine with a position and perhaps a time. Otherwise one pass sorts the jobs into
 * ready, saved, left and problem tallies, and the first group that applies, in that order, decides
 * the wording. The announcement reuses the spoken line of the same result.
 */
#include "core/presentation/BatchStatus.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/presentation/RowPresentation.hpp"
#include "core/presentation/TimeLeft.hpp"
#include "core/presentation/WorkEstimate.hpp"
#include "core/text/Catalogue.hpp"
#include "core/text/Presented.hpp"

namespace zendry {

namespace {

std::string text(Presented p, Language language) { return catalogue::text(p, language); }
std::string text(Presented p, const std::vector<PhraseArgument>& arguments, Language language) {
    return catalogue::text(p, arguments, language);
}

// " · 1.5 MB lighter (−35%)", its own separator first; empty unless the copies are smaller in total.
std::string lighterSuffix(int64_t original, int64_t result, bool withPercent, Language language) {
    if (result >= original) return {};
    const std::string size = language::byteCount(language, original - result);
    // When savingText has no percentage to offer, control falls through to the wording with the
    // size alone.
    if (withPercent)
        if (const auto saving = RowPresentation::savingText(original, result, language))
            return text(Presented::lighterPercent, {size, *saving}, language);
    return text(Presented::lighter, {size}, language);
}

std::string untouchedText(int64_t n, Language language) {
    return n == 1 ? text(Presented::leftOne, language) : text(Presented::leftMany, {n}, language);
}

// Called only while some job is unfinished, so total is at least 1 and done is below it.
std::string compressingLine(std::span<const Job> jobs, Language language) {
    const auto total = static_cast<int64_t>(jobs.size());
    int64_t unfinished = 0;
    int64_t running = 0;
    bool waiting = false;
    for (const Job& job : jobs) {
        if (jobstate::isUnfinishedWork(job.state)) ++unfinished;
        if (job.state == JobState::running) ++running;
        if (job.state == JobState::queued && job.waitingForSpace) waiting = true;
    }
    // Whatever is not unfinished work counts as done, however it ended.
    const int64_t done = total - unfinished;
    // The advice about room appears only when nothing runs; as long as one job is running, the
    // batch still moves and the normal line is shown.
    if (waiting && running == 0)
        return text(Presented::batchWaiting, {done, total, text(Presented::roomAdvice, language)}, language);
    // Between jobs nothing may be running, yet the line still needs a position and the estimate a
    // lane count, so one lane is assumed.
    const int64_t lanes = std::max<int64_t>(running, 1);
    const int64_t first = std::min(done + 1, total);
    const int64_t last = std::min(done + lanes, total);
    std::string position = std::to_string(first);
    // A range is shown only when it spans more than one file. With 10 jobs, 4 done and 3 running,
    // it reads 5–7 of 10; with 1 running, just 5.
    if (done + 1 < last) position += "\u2013" + std::to_string(last);
    std::string line = text(Presented::batchCompressing, {position, total}, language);
    if (const auto seconds = timeleft::files(jobs, lanes))
        line += text(Presented::timeLeft, {timeleft::phrase(*seconds, language)}, language);
    return line;
}

}  // namespace

BatchStatus BatchStatus::of(std::span<const Job> jobs, Language language) {
    if (jobs.empty()) return {};
    const bool working =
        std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return jobstate::isUnfinishedWork(j.state); });
    if (working) {
        const std::string line = compressingLine(jobs, language);
        return {Phase::compressing(batchprogress::fraction(jobs)), line, line};
    }

    int64_t ready = 0, readyOriginal = 0, readyResult = 0;
    int64_t saved = 0, savedOriginal = 0, savedResult = 0;
    int64_t left = 0, problems = 0;
    for (const Job& job : jobs) {
        // Without a response the original size is unknown and stands as 0, which keeps the job out
        // of the byte totals below while it still counts as a file.
        const int64_t original = job.response ? job.response->originalBytes : 0;
        switch (job.state) {
            case JobState::ready:
            case JobState::unchanged:
                // The chosen candidate decides, not the state: a ready or unchanged job without
                // one has no copy to save and is counted as left.
                if (const auto candidate = job.chosenCandidate()) {
                    ++ready;
                    if (original >= 1) {
                        readyOriginal += original;
                        readyResult += candidate->bytes();
                    }
                } else {
                    ++left;
                }
                break;
            case JobState::saved:
                ++saved;
                if (original >= 1) {
                    savedOriginal += original;
                    // A saved job with no recorded size adds its original size to both sums, so it
                    // claims no saving.
                    savedResult += job.savedBytes.value_or(original);
                }
                break;
            case JobState::skipped:
            case JobState::cancelled:
            case JobState::failed: ++problems; break;
            case JobState::queued:
            case JobState::running: break;
        }
    }
    const int64_t untouched = left + problems;

    if (ready >= 1) {
        std::string line = ready == 1 ? text(Presented::readyOne, language) : text(Presented::readyMany, {ready}, language);
        // The percentage is worked out from the summed sizes, not averaged over files: 3,000,000
        // and 1,000,000 bytes becoming 1,000,000 each are passed as 4,000,000 and 2,000,000.
        line += lighterSuffix(readyOriginal, readyResult, true, language);
        if (saved >= 1)
            line += " \u00B7 " + (saved == 1 ? text(Presented::savedTallyOne, language)
                                             : text(Presented::savedTallyMany, {saved}, language));
        if (untouched >= 1) line += " \u00B7 " + untouchedText(untouched, language);
        return {Phase::readyToSave(), line, line};
    }
    // Nothing is waiting to be saved here, so the batch is done; untouched files are not mentioned
    // in this line.
    if (saved >= 1) {
        const std::string copies =
            saved == 1 ? text(Presented::copiesOne, language) : text(Presented::copiesMany, {saved}, language);
        std::string line = text(Presented::savedLine, {copies}, language);
        if (savedResult < savedOriginal) line += text(Presented::lighter, {language::byteCount(language, savedOriginal - savedResult)}, language);
        return {Phase::done(), line, line};
    }
    if (problems >= 1) {
        // The wording follows the size of the list, while the number inside it is problems plus
        // files left. One failed and one left give the plural form with 2.
        const std::string line =
            text(jobs.size() == 1 ? Presented::noneOne : Presented::noneMany, {untouchedText(untouched, language)}, language);
        return {Phase::done(), line, line};
    }
    // Only files left without a copy remain at this point. This is the one outcome whose spoken
    // line differs from the shown one.
    if (jobs.size() == 1)
        return {Phase::done(), text(Presented::alreadyLightFileOne, language), text(Presented::nothingLighterOne, language)};
    return {Phase::done(), text(Presented::alreadyLightFiles, language), text(Presented::nothingLighterMany, language)};
}

std::optional<std::string> BatchStatus::announcement(bool afterWorking, std::span<const Job> jobs, Language language) {
    if (!afterWorking || jobs.empty()) return std::nullopt;
    // Checked again here because of() would otherwise return a progress line, which must not be
    // announced as a finished batch.
    if (std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return jobstate::isUnfinishedWork(j.state); }))
        return std::nullopt;
    const BatchStatus status = of(jobs, language);
    if (!status.spokenLine) return std::nullopt;
    return text(Presented::batchFinishedSpoken, {*status.spokenLine}, language);
}

}  // namespace zendry
