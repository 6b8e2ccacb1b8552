/*
 * Supplies the sentence a person reads when a video gets no copy. One switch maps the refusal to a
 * fixed string, so the text depends on nothing but the enum value and no state is kept.
 * Translation works by exact match, so a change to even one character or space here needs the same
 * change in the phrase book.
 */
#include "core/video/VideoRefusal.hpp"

namespace zendry::videorefusal {

// With no default label, a compiler that checks enum switches can point out a new enumerator that
// has no sentence.
std::string sentence(VideoRefusal refusal) {
    switch (refusal) {
        case VideoRefusal::noVideo:
            // The two literals join with nothing added between them, so the space after "so" has
            // to stay inside the quotes.
            return "Zendry can't find a picture in this file, or can't open it (it may be protected or damaged), so "
                   "it was left as it is.";
        case VideoRefusal::audioOnly:
            return "This is an audio file. Zendry compresses pictures and videos, not sound, so it was left as it is.";
        case VideoRefusal::severalTracks:
            return "This video has more than one picture track, which Zendry can't keep yet, so it was left as it is.";
        case VideoRefusal::tilted:
            return "This video is mirrored or turned at an angle Zendry can't keep yet, so it was left as it is. "
                   "Export it upright, then add it.";
        case VideoRefusal::alpha:
            return "This video has transparency, which an MP4 copy can't keep, so it was left as it is.";
        case VideoRefusal::slowMotion:
            return "This is a slow-motion clip. Zendry would play it at normal speed, so it was left as it is.";
        case VideoRefusal::colour:
            return "This video's colours (HDR10, Dolby Vision or a wide colour range) can't be converted safely yet, "
                   "so it was left as it is.";
        case VideoRefusal::olderColour:
            return "This video uses an older colour standard that the copy would misread, so it was left as it is.";
        case VideoRefusal::tooSmall:
            return "This video's picture is too small or too short for Zendry to make a copy, so it was left as it "
                   "is.";
        case VideoRefusal::tooLong:
            return "This video is too long for Zendry to make a copy of, so it was left as it is. Trim it, then add "
                   "it again.";
        case VideoRefusal::noSetting:
            return "This copy of Zendry has no setting for a video like this one, so it was left as it is.";
        case VideoRefusal::alreadyLight:
            return "Original kept \u00B7 this video is already about as light as a share copy gets, so no smaller "
                   "copy was made.";
    }
    // Reached only by a value that matches no case; the caller then gets an empty string.
    return {};
}

}  // namespace zendry::videorefusal
