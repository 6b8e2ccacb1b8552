/*
 * Encodes pictures with command line codecs and scores the results against a reference with two
 * perceptual judges. Judging decodes the copy into the scratch folder, reads it as packed RGB,
 * cuts it into PPM crops and hands each reference and candidate pair to the judges. The files are
 * tied together by fixed prefixes and crop indexes, so the judge-reference crops must exist, cut
 * from the same windows, before judgeCandidates is called. Because these names are fixed, two
 * judgings sharing one scratch folder would overwrite each other's files.
 */
#include "worker/lab/CandidateJudging.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/Render.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/encoders/EncoderContext.hpp"
#include "worker/image/MappedPixels.hpp"
#include "worker/lab/GlobalJPEGScore.hpp"
#include "worker/lab/LabFiles.hpp"

namespace zendry::candidatejudging {
namespace {

// A missing file or one shorter than two bytes leaves the stream failed, so the answer is false
// and the caller tries the image layer.
bool startsWithPPM(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    return in && magic[0] == 'P' && magic[1] == '6';
}

}  // namespace

// Writer and judges both build their paths here, which keeps a pair matched by index:
// judge-reference-0.ppm goes with judge-candidate-0.ppm.
std::filesystem::path cropFile(const Compressor& compressor, const std::string& prefix, size_t index) {
    return compressor.scratch() / (prefix + "-" + std::to_string(index) + ".ppm");
}

void encodeRung(const Compressor& compressor, const LadderStage& stage, int quality,
                const std::filesystem::path& output) {
    // The old file has to go because avifenc runs with --no-overwrite below and would refuse to
    // replace it. It also means a failed encode cannot leave an earlier rung's output to be taken
    // for this one.
    removeQuietly(output);
    // The number goes unchanged to each encoder's own quality scale, so equal values do not mean
    // equal results across codecs.
    const std::string q = std::to_string(quality);
    switch (stage.codec) {
        case LadderCodec::jpeg: {
            const auto cjpegli = locateCjpegli();
            if (!cjpegli) throw ZendryError(ErrorCode::codecUnavailable, "cjpegli");
            // A stage with a gray picture has that encoded in place of its colour pixels.
            const std::filesystem::path input = stage.gray.value_or(stage.pixels);
            std::vector<std::string> arguments{input.string(), output.string(), "--quiet", "-q", q,
                                               "--chroma_subsampling=420"};
            // The profile is passed separately, since a PPM input has no place to carry one.
            if (stage.profile) {
                arguments.emplace_back("-x");
                arguments.push_back("icc_pathname=" + stage.profile->string());
            }
            if (!compressor.runTool(*cjpegli, arguments).succeeded()) throw ZendryError(refusals::encodeFailed("JPEG"));
            break;
        }
        case LadderCodec::webp:
            // Alpha quality stays at 100 whatever q is, so the rungs differ in colour loss and not
            // in transparency. The AVIF branch does the same with --qalpha.
            if (!compressor
                     .runNamedTool("cwebp", {"-quiet", "-q", q, "-m", "6", "-af", "-sharp_yuv", "-alpha_q", "100",
                                             "-metadata", "icc", stage.pixels.string(), "-o", output.string()})
                     .succeeded())
                throw ZendryError(refusals::encodeFailed("WebP"));
            break;
        case LadderCodec::avif:
            if (!compressor
                     .runNamedTool("avifenc", {"--no-overwrite", "-q", q, "-s", "4", "-j", "2", "-y", "420",
                                               "--qalpha", "100", "--cicp", "1/13/6", "-a", "color:tune=iq",
                                               stage.pixels.string(), output.string()})
                     .succeeded())
                throw ZendryError(refusals::encodeFailed("AVIF"));
            break;
    }
}

// The caller provides rgb with room for width * height * 3 bytes. A picture of another size throws
// before any pixel is written on the image layer's path.
void readRGBPixels(const std::filesystem::path& picture, int64_t width, int64_t height, uint8_t* rgb) {
    const size_t pixels = size_t(width) * size_t(height);
    if (startsWithPPM(picture)) {
        // What djpeg writes; the image layer reads no PPM. readPPM checks the header and the size.
        const MappedPixels rgba = readPPM(picture, width, height);
        // readPPM gives four bytes per pixel, so pixel i moves from offset 4 * i to 3 * i and its
        // fourth byte is dropped.
        for (size_t i = 0; i < pixels; ++i) std::memcpy(rgb + 3 * i, rgba.data() + 4 * i, 3);
        return;
    }
    const auto source = platform::ImageSource::open(picture);
    if (!source) throw ZendryError(ErrorCode::outputValidationFailed);
    const auto image = source->createImage();
    if (!image || image->width != width || image->height != height)
        throw ZendryError(ErrorCode::outputValidationFailed);
    using platform::AlphaKind;
    const bool rgbModel = image->colour && image->colour->model == platform::ColourModel::rgb;
    // These layouts hold 8-bit RGB as the first three bytes and are copied without a colour
    // conversion. An image with no colour space, or with another depth or model, takes the
    // conversion at the end.
    const bool direct = image->bitsPerComponent == 8 && !image->isFloat && rgbModel &&
                        ((image->components == 3 && image->alpha == AlphaKind::none) ||
                         (image->components == 4 && (image->alpha == AlphaKind::straight ||
                                                     image->alpha == AlphaKind::premultiplied ||
                                                     image->alpha == AlphaKind::skipped)));
    if (direct) {
        const int step = image->components;
        const bool straight = image->alpha == AlphaKind::straight;
        for (int y = 0; y < image->height; ++y) {
            const uint8_t* in = image->row(y);
            uint8_t* out = rgb + size_t(y) * size_t(width) * 3;
            for (int x = 0; x < image->width; ++x, in += step, out += 3) {
                // Straight alpha is multiplied in with rounding: 200 at alpha 128 is (25600 + 127)
                // / 255, so 100. Premultiplied values already include their alpha, and a skipped
                // fourth byte carries none.
                for (int c = 0; c < 3; ++c)
                    out[c] = straight ? uint8_t((unsigned(in[c]) * in[3] + 127) / 255) : in[c];
            }
        }
        return;
    }
    const platform::ColourSpace srgb = platform::ColourSpace::sRGB();
    // Premultiplied output leaves colour over black once the alpha byte is dropped, which matches
    // what the direct path does for straight alpha.
    const auto drawn = platform::convertPixels(*image, {4, AlphaKind::premultiplied, 8}, &srgb);
    if (!drawn || drawn->size() < pixels * 4) throw ZendryError(ErrorCode::outputValidationFailed);
    for (size_t i = 0; i < pixels; ++i) std::memcpy(rgb + 3 * i, drawn->data() + 4 * i, 3);
}

void writeJudgeCrops(const Compressor& compressor, const std::filesystem::path& picture, int64_t width,
                     int64_t height, const std::vector<ssim::Window>& crops, const std::string& prefix) {
    // The whole picture is read once and all crops are cut from it. Each window must lie inside
    // the picture, as the copy below does not check its bounds.
    MappedPixels rgb(size_t(width) * size_t(height) * 3);
    readRGBPixels(picture, width, height, rgb.data());
    for (size_t i = 0; i < crops.size(); ++i) {
        const ssim::Window& crop = crops[i];
        std::string data = ppmHeader(crop.width, crop.height);
        const size_t rowBytes = size_t(crop.width) * 3;
        data.reserve(data.size() + rowBytes * size_t(crop.height));
        // Offsets count whole picture rows: with a width of 1000, a crop at x 10, y 2 starts at (2
        // * 1000 + 10) * 3, byte 6030.
        for (int64_t r = crop.y; r < crop.y + crop.height; ++r)
            data.append(reinterpret_cast<const char*>(rgb.data()) + (size_t(r) * size_t(width) + size_t(crop.x)) * 3,
                        rowBytes);
        saveNewFile(cropFile(compressor, prefix, i),
                    {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    }
}

// Expects both sets of crops on disk already. The one report file is reused for every pair, so it
// is read before the next run starts.
std::optional<double> readCropReport(const Compressor& compressor, const std::vector<ssim::Window>& crops,
                                     const platform::VerifiedExecutable& ssimulacra2, Deadline deadline) {
    const std::filesystem::path report = compressor.scratch() / "ssim-crop-report.txt";
    const RemoveOnExit cleanup{{report}};
    double sum = 0;
    double weight = 0;
    for (size_t i = 0; i < crops.size(); ++i) {
        const int status = toolStatus(compressor.runTool(
            ssimulacra2.runnablePath(),
            {cropFile(compressor, "judge-reference", i).string(), cropFile(compressor, "judge-candidate", i).string()},
            report, false, deadline));
        // One failed crop drops the whole score, because a mean over the remaining crops would
        // cover a different area and could not be compared with other candidates.
        if (status != 0) return std::nullopt;
        std::optional<double> score;
        try {
            const std::string text = labfiles::readText(report);
            if (labfiles::isUTF8(text)) score = labfiles::ssimulacra2Number(text);
        } catch (const std::exception&) {
            // An unreadable report is no number.
        }
        if (!score) return std::nullopt;
        const double area = double(crops[i].width) * double(crops[i].height);
        // Larger crops count for more: 80 on 10,000 pixels and 60 on 30,000 give 2,600,000 /
        // 40,000, which is 65.
        sum += *score * area;
        weight += area;
    }
    // An empty crop list leaves the weight at zero, and dividing by it would yield no usable
    // number.
    if (!(weight > 0)) return std::nullopt;
    return sum / weight;
}

CandidateScores judgeCandidates(const Compressor& compressor, const LadderStage& stage,
                                const std::filesystem::path& copy, const platform::VerifiedExecutable& butteraugli,
                                const platform::VerifiedExecutable& ssimulacra2, Deadline deadline) {
    const bool jpeg = stage.codec == LadderCodec::jpeg;
    // The suffix decides more than the name: avifdec picks its output format from it. The JPEG
    // decoder writes PPM, which readRGBPixels recognises by its first bytes.
    const std::filesystem::path decoded = compressor.scratch() / (jpeg ? "judge-decoded.ppm" : "judge-decoded.png");
    const std::filesystem::path report = compressor.scratch() / "judge-report.txt";
    const RemoveOnExit cleanup{{decoded, report}};

    int status = 0;
    switch (stage.codec) {
        case LadderCodec::jpeg:
            // With -rgb a grayscale JPEG is also written as three-channel P6, the one PPM form
            // startsWithPPM accepts.
            status = toolStatus(compressor.runNamedTool(
                "djpeg", {"-rgb", "-outfile", decoded.string(), copy.string()}, std::nullopt, false, deadline));
            break;
        case LadderCodec::webp:
            status = toolStatus(compressor.runNamedTool("dwebp", {copy.string(), "-o", decoded.string()},
                                                        std::nullopt, false, deadline));
            break;
        case LadderCodec::avif:
            // Asking for 8 bits brings copies of higher depth down to the same depth as the other
            // decoders' output.
            status = toolStatus(compressor.runNamedTool("avifdec", {"--depth", "8", copy.string(), decoded.string()},
                                                        std::nullopt, false, deadline));
            break;
    }
    if (status != 0) throw ZendryError(ErrorCode::outputValidationFailed);
    writeJudgeCrops(compressor, decoded, stage.width, stage.height, stage.crops, "judge-candidate");

    CandidateScores scores;
    double largest = 0;
    bool measured = true;
    for (size_t i = 0; i < stage.crops.size() && measured; ++i) {
        const int run = toolStatus(compressor.runTool(
            butteraugli.runnablePath(),
            {cropFile(compressor, "judge-reference", i).string(), cropFile(compressor, "judge-candidate", i).string()},
            report, false, deadline));
        // A failed run ends the loop and leaves butteraugliMax absent, even if earlier crops gave
        // distances.
        if (run != 0) {
            measured = false;
            break;
        }
        const std::string text = labfiles::readText(report);
        // Text that is not UTF-8 throws here, whereas readCropReport treats it as a missing
        // number.
        if (!labfiles::isUTF8(text)) throw PlatformError::file(EILSEQ, "read", report.filename().string());
        const auto distance = labfiles::butteraugliNumber(text);
        if (!distance) {
            measured = false;
            break;
        }
        // A larger butteraugli distance means a more visible difference, so the worst crop speaks
        // for the copy: 0.8, 1.4 and 1.1 give 1.4.
        largest = std::max(largest, *distance);
    }
    if (measured) scores.butteraugliMax = largest;
    // This runs even when butteraugli gave nothing, so one judge's failure does not cost the
    // other's score.
    scores.cropSSIMULACRA2 = readCropReport(compressor, stage.crops, ssimulacra2, deadline);
    if (jpeg && stage.referenceImage)
        scores.fullFrameSSIMULACRA2 =
            globaljpegscore::score(compressor, copy, stage.pixels, *stage.referenceImage, deadline);
    return scores;
}

}  // namespace zendry::candidatejudging
