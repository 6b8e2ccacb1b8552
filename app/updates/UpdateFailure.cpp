/*
 * Builds an update error from catalogue keys instead of finished text, so one error can be worded
 * in English for what() when it is made and in the person's language when it is shown. Both
 * wordings come from filled, and causeOf picks the key for a system error.
 */
#include "app/updates/UpdateFailure.hpp"

#include <cerrno>

namespace zendry {

namespace {

// A cause goes before a byte count; the public constructor and withBytes each set at most one of
// them.
std::string filled(UpdateText sentence, std::optional<UpdateText> cause, std::optional<int64_t> bytes,
                   Language language) {
    if (cause) return catalogue::text(sentence, {catalogue::text(*cause, language)}, language);
    if (bytes) return catalogue::text(sentence, {language::byteCount(language, *bytes)}, language);
    return catalogue::text(sentence, language);
}

}  // namespace

UpdateFailure::UpdateFailure(UpdateText sentence, std::optional<UpdateText> cause, std::optional<int64_t> bytes,
                             std::string detail)
    : ZendryError(filled(sentence, cause, bytes, Language::english)),
      sentence_(sentence),
      cause_(cause),
      bytes_(bytes),
      detail_(std::move(detail)) {}

UpdateFailure::UpdateFailure(UpdateText sentence, std::optional<UpdateText> cause, std::string detail)
    : UpdateFailure(sentence, cause, std::nullopt, std::move(detail)) {}

UpdateFailure UpdateFailure::withBytes(UpdateText sentence, int64_t bytes, std::string detail) {
    return UpdateFailure(sentence, std::nullopt, bytes, std::move(detail));
}

std::string UpdateFailure::in(Language language) const { return filled(sentence_, cause_, bytes_, language); }

// A used-up quota (EDQUOT) reads as no room, like a full disk. An errno outside the list, such as
// ENOENT, gives `otherwise`, so callers pass what suits their step.
UpdateText causeOf(int error, UpdateText otherwise) {
    switch (error) {
        case ENOSPC:
        case EDQUOT: return UpdateText::causeNoRoom;
        case EACCES:
        case EPERM:
        case EROFS: return UpdateText::causeNotAllowed;
        case ENOTDIR:
        case EEXIST: return UpdateText::causeFileInTheWay;
        default: return otherwise;
    }
}

}  // namespace zendry
