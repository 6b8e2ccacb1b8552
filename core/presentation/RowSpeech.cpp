/*
 * Makes the spoken counterpart of a queue row: a summary of the job and a phrase for each action
 * on it. It starts from the finished row, so speech and screen agree, then rewrites what reads
 * badly aloud, such as signs in a saving and dots between parts. The action phrases carry the file
 * name, so each makes sense when heard alone.
 */
#include "core/presentation/RowSpeech.hpp"

#include <cstdint>
#include <vector>

#include <unicode/uchar.h>

#include "core/files/PathName.hpp"
#include "core/jobs/Publication.hpp"
#include "core/presentation/RowPresentation.hpp"
#include "core/text/Catalogue.hpp"
#include "core/text/Presented.hpp"
#include "core/text/UnicodeText.hpp"

namespace zendry {

namespace {

std::string text(Presented p, const std::vector<PhraseArgument>& arguments, Language language) {
    return catalogue::text(p, arguments, language);
}

std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text can't loop. The searched text must not be empty.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::string RowSpeech::spokenSaving(std::string_view saving, Language language) {
    const icu::UnicodeString unicode = unicodetext::toUnicode(saving);
    bool anyNumeral = false;
    bool fits = true;
    int64_t number = 0;
    // Steps by code point, because a numeral outside the basic plane takes two UTF-16 units.
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        const UChar32 c = unicode.char32At(i);
        if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) continue;
        anyNumeral = true;
        // A numeral that is not a decimal digit ("½", "Ⅻ") leaves no decimal number to read.
        const int32_t digit = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_DECIMAL ? u_charDigitValue(c) : -1;
        // Tested before multiplying, since signed overflow is undefined. With INT64_MAX ending in
        // 807, a number already at INT64_MAX / 10 still accepts a 7 but not an 8.
        if (digit < 0 || number > (INT64_MAX - digit) / 10) {
            fits = false;
            continue;
        }
        // Signs around the digits are passed over, so "−42%" builds 4 and then 42.
        number = number * 10 + digit;
    }
    if (!anyNumeral) return std::string(saving);
    // A numeral that can't be read makes the phrase say 0 instead of a partly read number.
    return text(Presented::spokenSaving, {fits ? number : int64_t{0}}, language);
}

RowSpeech RowSpeech::of(const Job& job, Language language) {
    const std::string name = lastPathComponent(job.source.string());
    const RowPresentation row = RowPresentation::of(job, language);
    RowSpeech speech;

    if (row.resultSize) {
        speech.result = *row.resultSize;
        if (row.saving) *speech.result += ", " + spokenSaving(*row.saving, language);
    } else if (row.tag) {
        speech.result = rowtag::title(*row.tag, language);
    }

    std::string detail = row.detail.value_or("");
    // Compared before the separators are replaced, while the detail is still exactly the text the
    // row made.
    if (detail == catalogue::text(Presented::alreadyLight, language))
        detail = catalogue::text(Presented::alreadyLightSpoken, language);
    // The dot that parts the row's texts becomes a comma, so "a · b" is spoken as "a, b".
    detail = replacedAll(std::move(detail), " \u00B7 ", ", ");

    speech.summary = name;
    for (const std::optional<std::string>& part : {speech.result, std::optional<std::string>(detail)}) {
        // Missing and empty parts are skipped so that no two commas meet.
        if (!part || part->empty()) continue;
        if (!speech.summary.empty()) speech.summary += ", ";
        speech.summary += *part;
    }

    speech.state = jobstate::label(job.state, language);
    speech.preview = text(Presented::speakPreview, {name}, language);
    if (const auto candidate = job.chosenCandidate()) {
        // Named by the same rule as the summary's saved name, from the candidate's extension, so
        // the user hears the name the result is described with.
        const std::string copy = publication::copyName(name, pathExtension(candidate->artifact()), 0,
                                                       publication::Naming::besideOriginal);
        speech.save = text(Presented::speakSave, {name, copy}, language);
    } else {
        speech.save = text(Presented::speakSaveNoName, {name}, language);
    }
    speech.showCopy = text(Presented::speakShowCopy, {name}, language);
    speech.remove = text(Presented::speakRemove, {name}, language);
    speech.cancel = text(Presented::speakCancel, {name}, language);

    if (row.shareOffer) {
        // The row's offer decides whether there is a phrase at all; the JPEG's candidate decides
        // between showing it with its size and making it.
        const auto entry = job.alternatives.find(Alternative::jpeg);
        const auto jpeg = entry == job.alternatives.end() ? std::nullopt : entry->second.candidate();
        speech.shareOffer = jpeg ? text(Presented::speakShowJPEG, {name, language::byteCount(language, jpeg->bytes())}, language)
                                 : text(Presented::speakMakeJPEG, {name}, language);
    }
    return speech;
}

}  // namespace zendry
