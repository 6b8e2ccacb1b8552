/*
 * Encodes an image to AVIF with the outside program avifenc and accepts the candidate only when it
 * passes the checks and is smaller than the original. avifenc reads a PNG, which either comes
 * ready or is made from the working copy by avifdec; rows of that decode are converted to 8-bit
 * RGBA sRGB while avifdec still writes them. The early conversion counts only once the decode has
 * been validated, else it is done again from the validated image. Temporary files have fixed names
 * in the scratch folder, so two decodes, or two encodes, must not run there at once.
 */
#include "worker/encoders/AVIFEncoder.hpp"

#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/jobs/DeterministicPresets.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/dispatch/ReleaseAside.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/Render.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/SameFormatRoute.hpp"
#include "worker/image/TransparencyCheck.hpp"

namespace zendry::avifencoder {

namespace {

constexpr const char* faithfulName = "avif-faithful.png";
constexpr const char* decodedName = "avif-decoded.png";

}  // namespace

const std::vector<std::string>& preset(bool transparent, bool monochrome) {
    if (monochrome)
        return transparent ? deterministicpresets::avifMonochromeAlphaArguments()
                           : deterministicpresets::avifMonochromeArguments();
    return transparent ? deterministicpresets::avifAlphaArguments() : deterministicpresets::avifArguments();
}

RowNormalizer::RowNormalizer(std::filesystem::path destination) : destination_(std::move(destination)) {}

RowNormalizer::~RowNormalizer() = default;

// `rows` is a running total, not a batch size: after add(image, 10), add(image, 25) converts rows
// 10 to 24. A repeated or smaller total does nothing, and neither does a call after failure or
// completion.
void RowNormalizer::add(const platform::Bitmap& image, int rows) {
    if (failed_ || complete_ || rows <= done_) return;
    try {
        const platform::ColourSpace srgb = platform::ColourSpace::sRGB();
        const platform::PixelFormat rgba{4, platform::AlphaKind::straight, 8};
        // Opening waits for the first rows, because the writer needs the image's size.
        if (!writer_) {
            const platform::Bitmap layout =
                platform::Bitmap::rgba8(image.width, image.height, platform::AlphaKind::straight, srgb);
            // Only avifenc reads this file, once.
            writer_ = std::make_unique<platform::PNGRowWriter>(
                layout, destination_, platform::intermediateEffort(image.width, image.height, 4));
        }
        // The cast comes before the multiplication, so the product is computed in size_t; a width
        // of 100 gives 400 bytes a row.
        const size_t rowBytes = static_cast<size_t>(image.width) * 4;
        if (done_ == 0 && rows == image.height) {
            // The whole image at once converts in bands side by side.
            const std::optional<platform::PixelMemory> pixels = platform::convertPixels(image, rgba, &srgb);
            if (!pixels) {
                failed_ = true;
                return;
            }
            for (int y = 0; y < rows; ++y)
                if (!writer_->write(pixels->data() + rowBytes * static_cast<size_t>(y))) {
                    failed_ = true;
                    return;
                }
        } else {
            // Rows as they come, through one row of memory and one colour transform for them all.
            if (!conversion_) {
                conversion_ = platform::RowConversion::make(image, rgba, &srgb);
                if (!conversion_) {
                    failed_ = true;
                    return;
                }
                row_.resize(rowBytes);
            }
            for (int y = done_; y < rows; ++y) {
                conversion_->convert(image.row(y), row_.data());
                if (!writer_->write(row_.data())) {
                    failed_ = true;
                    return;
                }
            }
        }
        // Reached only when every row of the batch was written. A failed write returns earlier
        // with failed_ set, which keeps later calls from writing the same rows again.
        done_ = rows;
        if (done_ == image.height) {
            // All rows being in is not enough: the file is complete only when finish reports it
            // written, and otherwise the normaliser has failed.
            complete_ = writer_->finish() == platform::EncodeStatus::written;
            failed_ = !complete_;
        }
    } catch (const ZendryError&) {
        // The failure is recorded, not thrown, so a failed early conversion does not end the
        // decode it accompanies; normalizeDecode then converts anew.
        failed_ = true;
    }
}

void normalize(const platform::Bitmap& image, const std::filesystem::path& destination) {
    RowNormalizer normalizer(destination);
    // The full height in the first call takes the whole-image branch. A height of 0 adds nothing,
    // so complete() stays false and the error below is thrown.
    normalizer.add(image, image.height);
    if (!normalizer.complete()) throw ZendryError(ErrorCode::avifNormalizationFailed);
}

ValidatedOutput decodeSource(const std::function<int()>& avifdec, const std::filesystem::path& faithful, int64_t width,
                             int64_t height, RowNormalizer* ahead) {
    // The follower is set up before avifdec starts, so a PNG left by an earlier run must be gone
    // by then.
    removeQuietly(faithful);
    platform::RowsRead rowsRead;
    if (ahead) rowsRead = [ahead](const platform::Bitmap& partial, int rows) { ahead->add(partial, rows); };
    platform::PNGFollower follower(faithful, std::move(rowsRead));
    const int status = avifdec();
    // The follower is told before the status is judged, so it learns of the end on a nonzero
    // status too, and before validation takes it over.
    follower.writerEnded();
    if (status != 0) throw ZendryError(refusals::damaged("AVIF"));
    ValidatedOutput made = validateOutput(faithful, "public.png", width, height, follower);
    // Set only after validation has returned: when the decode is refused, counts_ stays false.
    if (ahead) ahead->counts_ = follower.decodedWhileWritten();
    return made;
}

void normalizeDecode(const ValidatedOutput& decoded, RowNormalizer& ahead, const std::filesystem::path& destination) {
    // Both are needed: complete() says that a file was finished, not that its rows are those of
    // the validated decode.
    if (ahead.counts_ && ahead.complete()) return;
    ahead.writer_.reset();  // an unfinished file goes with its writer
    // Even a finished file goes when it does not count, since the new conversion writes to the
    // same path.
    removeQuietly(destination);
    normalize(decoded.image, destination);
}

AVIFCandidate encodeCandidate(const EncoderContext& context, const std::filesystem::path& png,
                              const platform::Bitmap& image, bool monochrome, ReferencePixels* shared) {
    const std::filesystem::path candidate = context.file("avif-candidate.avif");
    removeQuietly(candidate);
    // A copy, because the paths are appended to it and the preset itself is shared between calls.
    std::vector<std::string> arguments = preset(hasTransparency(image), monochrome);
    arguments.push_back(png.string());
    arguments.push_back(candidate.string());
    if (context.run("avifenc", arguments) != 0) throw ZendryError(refusals::encodeFailed("AVIF"));
    const std::shared_ptr<CheckedCopy> made =
        checkOutput(candidate, "public.avif", image.width, image.height, context.state->lastChecked);
    // Judged before the visual comparison, so a candidate that would fail both is Refused with a
    // sentence, not NoSmaller.
    if (!checkTransparencyDrawingRaster(image, *made))
        return avifcandidate::Refused{errorcode::message(ErrorCode::avifTransparencyChanged)};
    // Costs no drawing when `shared` is given: the raster is drawn only when pixels() is called.
    ReferencePixels own(image);
    if (compareRasters(made->raster(), (shared ? *shared : own).pixels(), false)) {
        removeQuietly(candidate);
        return avifcandidate::NoSmaller{};
    }
    // Strictly smaller: against an original of 50,000 bytes, 49,999 is accepted and 50,000 is not.
    if (fileSize(candidate) < context.originalBytes()) return avifcandidate::Accepted{candidate};
    return avifcandidate::NoSmaller{};
}

std::filesystem::path decodeWorkingCopy(const EncoderContext& context, int64_t width, int64_t height) {
    const std::filesystem::path faithful = context.file(faithfulName);
    const std::filesystem::path png = context.file(decodedName);
    // Only the worker reads this decode, once, and drops it as soon as it is read.
    const bool stored = platform::intermediateEffort(width, height, 4) == platform::PNGEffort::stored;
    // Writes straight to the path returned below, so when the early conversion counts,
    // normalizeDecode has nothing left to do.
    RowNormalizer ahead(png);
    ValidatedOutput made = decodeSource(
        [&] {
            return context.run("avifdec", {"--no-strict", "--depth", "8", "--png-compress", stored ? "0" : "1",
                                           context.workingCopy.string(), faithful.string()});
        },
        faithful, width, height, &ahead);
    // Can go before the normalising, which works from the decoded image and not from this path.
    removeQuietly(faithful);
    normalizeDecode(made, ahead, png);
    // avifenc need not wait for the decode and the removed file under it to be unmapped.
    platform::releaseAside(std::move(made));
    return png;
}

void removeWorkingCopyDecode(const EncoderContext& context) {
    removeQuietly(context.file(decodedName));
    removeQuietly(context.file(faithfulName));
}

bool encode(const EncoderContext& context, const platform::Bitmap& image,
            const std::optional<std::filesystem::path>& decoded, const std::filesystem::path& output,
            ReferencePixels* reference, std::future<std::filesystem::path>* ahead) {
    std::filesystem::path png;
    // A prepared PNG wins over a run started earlier. Otherwise get() waits for that run, rethrows
    // what it threw and empties the future, so its result can be taken once.
    if (decoded) png = *decoded;
    else if (ahead && ahead->valid()) png = ahead->get();
    else png = decodeWorkingCopy(context, image.width, image.height);
    const AVIFCandidate outcome = encodeCandidate(context, png, image, false, reference);
    // The route's check of `output` finds the copy checked last by its bytes; its preview is drawn while the
    // route copies and checks it.
    if (const auto* accepted = std::get_if<avifcandidate::Accepted>(&outcome)) {
        if (context.state->lastChecked) context.state->lastChecked->drawPreviewAhead(sameformatroute::previewPixels);
        // copyItem fails on an existing destination, so `output` must not exist yet; the copy of
        // the original further down needs the same.
        copyItem(accepted->file, output);
        return true;
    }
    // Refused and NoSmaller both arrive here. With a prepared PNG the caller gets false and
    // `output` is left unwritten.
    if (decoded) return false;
    // This call decoded the source itself: the original goes on to be judged, and is found no smaller. Its
    // check finds the source's decode and raster by the bytes' digest instead of decoding and drawing them again.
    copyItem(context.workingCopy, output);
    rememberDecoded(context.workingCopy, image, reference ? &reference->pixels() : nullptr, context.state->lastChecked);
    context.state->lastChecked->drawPreviewAhead(sameformatroute::previewPixels);
    return true;
}

}  // namespace zendry::avifencoder
