/*
 * Gives each internal failure a code, and gives that code an English text and a flag for trying
 * again, held in one constexpr table. The enum and the table run in parallel: a code's number is
 * the index of its row, so a lookup reads the array directly and searches nothing. A check at
 * compile time stops the build when a row stands in the wrong place. Only the building of a full
 * message does work at run time, copying the row's text and putting a detail into its free part.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zendry {

// Every internal failure the system names: a message written for the log and the feedback report, never
// for the row, which shows a fallback sentence in its place. The transient ones may pass on another try.
enum class ErrorCode {
    // No enumerator has a value of its own, so they count up from 0 here, and that number is the
    // row's index in the table. A code that is added, moved or removed needs the same change to
    // its row, and the array's size must follow the count.
    codecUnavailable,
    toolStartFailed,
    codecExited,
    imageEncoderUnavailable,
    jpegEncoderUnavailable,
    imageEncodingFailed,
    jpegEncodingFailed,
    imageBufferUnavailable,
    transparencyBufferUnavailable,
    jpegStagingFailed,
    jpegComparisonStagingFailed,
    noSRGBSpace,
    jpegComparisonWriteFailed,
    heicStagingFailed,
    uprightStagingFailed,
    encoderPixelsStagingFailed,
    workingCopyFailed,
    missingPaths,
    fileSizeLimitFailed,
    invalidRequest,
    unsupportedProtocol,
    parentExited,
    workerLaunchFailed,
    workerStopped,
    invalidWorkerResponse,
    invalidResult,
    // Number 26, the first code whose row is not transient. The 26 before it, 0 to 25, may all
    // pass on another try.
    transparencyChanged,
    differedTooMuch,
    outputValidationFailed,
    pngTransparencyChanged,
    webpTransparencyChanged,
    avifTransparencyChanged,
    emptyOutput,
    noLadder,
    butteraugliUnavailable,
    ssimulacra2Unavailable,
    pdfFeaturesUnverified,
    pdfStructureUnverified,
    pdfStreamProofMissing,
    pdfStreamProofInvalid,
    avifNormalizationFailed,
    grayChannelsUnequal,
    jpegComparisonNormalizationFailed,
    uprightTurnFailed,
    coloursUnreadable,
    jpegliNeedsOneFrameJPEG,
};

// One row of the table: the English text, where "{…}" stands for the one free part (a program's name, a
// system error), and whether the failure may pass on another try.
struct ErrorCodeEntry {
    // Lookups go by position and don't read this field; it is there for rowsInCodeOrder() to
    // compare with the index.
    ErrorCode code;
    // The table's rows point at string literals, which live as long as the program, so a view
    // returned by text() stays valid.
    std::string_view text;
    bool transient;
};

namespace errorcode {

// The middle is the single ellipsis character, not three dots. A row typed with three dots would
// not be found by message() and would keep its braces. In UTF-8 the ellipsis takes three bytes, so
// the slot is five bytes long, which is why its size is asked for and not written out.
inline constexpr std::string_view slot = "{…}";

// The transient rows first, then the others; in each, the order in which the fallback matches them.
inline constexpr std::array<ErrorCodeEntry, 46> table{{
    {ErrorCode::codecUnavailable, "Required codec {…} is unavailable.", true},
    {ErrorCode::toolStartFailed, "Could not start {…}.", true},
    {ErrorCode::codecExited, "Codec exited unexpectedly.", true},
    {ErrorCode::imageEncoderUnavailable, "Image encoder unavailable.", true},
    {ErrorCode::jpegEncoderUnavailable, "JPEG encoder unavailable.", true},
    {ErrorCode::imageEncodingFailed, "Image encoding failed.", true},
    {ErrorCode::jpegEncodingFailed, "JPEG encoding failed.", true},
    {ErrorCode::imageBufferUnavailable, "Could not allocate the image buffer.", true},
    {ErrorCode::transparencyBufferUnavailable, "Transparency validation could not allocate its image buffer.", true},
    {ErrorCode::jpegStagingFailed, "Could not stage the decoded JPEG.", true},
    {ErrorCode::jpegComparisonStagingFailed, "Could not stage the full-frame JPEG comparison.", true},
    {ErrorCode::noSRGBSpace, "No sRGB color space.", true},
    {ErrorCode::jpegComparisonWriteFailed, "Could not write the full-frame JPEG comparison.", true},
    {ErrorCode::heicStagingFailed, "Could not stage the decoded HEIC.", true},
    {ErrorCode::uprightStagingFailed, "Could not stage the upright image.", true},
    {ErrorCode::encoderPixelsStagingFailed, "Could not stage pixels for the encoder.", true},
    {ErrorCode::workingCopyFailed, "Could not prepare the private working copy.", true},
    {ErrorCode::missingPaths, "Expected request and result paths", true},
    {ErrorCode::fileSizeLimitFailed, "Could not set file size limit", true},
    {ErrorCode::invalidRequest, "Invalid request", true},
    {ErrorCode::unsupportedProtocol, "Unsupported protocol", true},
    {ErrorCode::parentExited, "The parent app has exited", true},
    {ErrorCode::workerLaunchFailed, "Worker launch failed: {…}", true},
    {ErrorCode::workerStopped, "The compression worker stopped unexpectedly. Your original is safe.", true},
    {ErrorCode::invalidWorkerResponse, "Invalid worker response.", true},
    {ErrorCode::invalidResult, "Invalid compression result.", true},
    {ErrorCode::transparencyChanged, "Transparency changed beyond the allowed quality limit.", false},
    {ErrorCode::differedTooMuch, "The compressed image differed too much from the original.", false},
    {ErrorCode::outputValidationFailed, "Output image validation failed.", false},
    {ErrorCode::pngTransparencyChanged, "Lossless PNG optimization changed transparency.", false},
    {ErrorCode::webpTransparencyChanged, "WebP encoding changed transparency.", false},
    {ErrorCode::avifTransparencyChanged, "AVIF encoding changed transparency.", false},
    {ErrorCode::emptyOutput, "Encoder produced an empty file.", false},
    {ErrorCode::noLadder, "No Balanced-next ladder for this format.", false},
    {ErrorCode::butteraugliUnavailable, "The pinned butteraugli_main is unavailable.", false},
    {ErrorCode::ssimulacra2Unavailable, "The pinned ssimulacra2 is unavailable.", false},
    {ErrorCode::pdfFeaturesUnverified, "Could not verify PDF document features.", false},
    {ErrorCode::pdfStructureUnverified, "Could not verify PDF object structure.", false},
    {ErrorCode::pdfStreamProofMissing, "Missing PDF stream proof.", false},
    {ErrorCode::pdfStreamProofInvalid, "Invalid PDF stream proof.", false},
    {ErrorCode::avifNormalizationFailed, "AVIF color normalization failed.", false},
    {ErrorCode::grayChannelsUnequal, "Gray reference decode has unequal channels.", false},
    {ErrorCode::jpegComparisonNormalizationFailed, "Could not normalize the full-frame JPEG comparison.", false},
    {ErrorCode::uprightTurnFailed, "Could not turn this image upright.", false},
    {ErrorCode::coloursUnreadable, "Could not read this image's colors.", false},
    {ErrorCode::jpegliNeedsOneFrameJPEG, "jpegli prototype accepts a one-frame JPEG.", false},
}};

// A code is its row's index, so that a lookup is one step.
constexpr bool rowsInCodeOrder() {
    // Row i must hold the code numbered i: toolStartFailed is 1, so it must be the second row. Two
    // rows swapped fail at the first of them. A row left out fails too, since the array then ends
    // in a zeroed entry whose code is 0 at index 45.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<std::size_t>(table[i].code) != i) return false;
    return true;
}
// Evaluated by the compiler, so the order costs nothing at run time.
static_assert(rowsInCodeOrder(), "the error table lists every code once, in declaration order");

// There is no range check: the code must be one of the enumerators, not a number from elsewhere
// cast to the type.
constexpr const ErrorCodeEntry& entry(ErrorCode code) { return table[static_cast<std::size_t>(code)]; }
// The raw text, with the slot still in it where the row has one; message() is the form to log.
constexpr std::string_view text(ErrorCode code) { return entry(code).text; }
constexpr bool isTransient(ErrorCode code) { return entry(code).transient; }

// The code's message: its text, with `detail` in place of "{…}" where the text has one.
inline std::string message(ErrorCode code, std::string_view detail = {}) {
    // A copy, because the table is constant and the replacement changes the string's length.
    std::string out(text(code));
    // For toolStartFailed with the detail "ffmpeg", the slot is found at 16 and the result is
    // "Could not start ffmpeg." An empty detail simply takes the slot out, giving "Could not start
    // ." A detail given for a text without a slot is dropped. Only the first slot is filled, so a
    // text should have no more than one.
    if (const std::size_t at = out.find(slot); at != std::string::npos) out.replace(at, slot.size(), detail);
    return out;
}

}  // namespace errorcode
}  // namespace zendry
