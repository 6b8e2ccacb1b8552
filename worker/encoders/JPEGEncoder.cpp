#include "worker/encoders/JPEGEncoder.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/imaging/ImageFormat.hpp"
#include "core/jobs/DeterministicPresets.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/process/FollowedFile.hpp"
#include "worker/driver/JPEGToolStatus.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/image/MappedPixels.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/SameFormatRoute.hpp"

namespace zendry::jpegencoder {

namespace {

// Small enough to stay mapped and cached between reads: a buffer the size of the whole decode costs more to
// fault in than the reads it saves.
constexpr size_t digestReadBytes = 1 << 20;

std::string decimal(int64_t value) {
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

int64_t sizeOrZero(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<int64_t>(size);
}

}  // namespace

void writeGreyPGM(const std::filesystem::path& ppm, const std::filesystem::path& pgm, int width, int height) {
    const MappedPixels pixels = readPPM(ppm, width, height);
    std::string header = "P5\n" + decimal(width) + " " + decimal(height) + "\n255\n";
    // Written a row at a time: through a buffer larger than the stream's own single block.
    constexpr size_t bufferBytes = size_t{1} << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferBytes);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(platform::createNewStream(pgm), std::fclose);
    if (!out) throw PlatformError::file(errno, "saved", pgm.filename().string());
    std::setvbuf(out.get(), buffer.get(), _IOFBF, bufferBytes);
    bool ok = std::fwrite(header.data(), 1, header.size(), out.get()) == header.size();
    std::vector<char> row(static_cast<size_t>(width));
    for (int y = 0; y < height && ok; ++y) {
        const uint8_t* in = pixels.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) row[x] = static_cast<char>(in[static_cast<size_t>(x) * 4]);
        ok = std::fwrite(row.data(), 1, row.size(), out.get()) == row.size();
    }
    const int error = errno;
    if (std::fclose(out.release()) != 0 || !ok)
        throw PlatformError::file(ok ? errno : error, "saved", pgm.filename().string());
}

bool onePassWins(int64_t onePassBytes, int64_t rewriteBytes) {
    return onePassBytes * deterministicpresets::jpegLossyTimes < rewriteBytes * deterministicpresets::jpegLosslessTimes;
}

std::optional<std::vector<uint8_t>> iccProfile(const std::filesystem::path& jpeg) {
    std::ifstream in(jpeg, std::ios::binary);
    if (!in) return std::nullopt;
    unsigned char soi[2];
    if (!in.read(reinterpret_cast<char*>(soi), 2) || soi[0] != 0xFF || soi[1] != 0xD8) return std::nullopt;
    static constexpr char tag[] = "ICC_PROFILE";  // with its terminating zero, 12 bytes
    std::map<int, std::vector<uint8_t>> pieces;
    while (true) {
        int byte = in.get();
        if (byte == EOF) break;
        if (byte != 0xFF) return std::nullopt;
        int marker = in.get();
        while (marker == 0xFF) marker = in.get();  // fill bytes
        if (marker == EOF) break;
        if (marker == 0xD9 || marker == 0xDA) break;  // end of image, start of scan: no more headers
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // markers without a length
        unsigned char length[2];
        if (!in.read(reinterpret_cast<char*>(length), 2)) return std::nullopt;
        const int size = (length[0] << 8 | length[1]) - 2;
        if (size < 0) return std::nullopt;
        if (marker == 0xE2 && size >= 14) {
            std::vector<uint8_t> segment(static_cast<size_t>(size));
            if (!in.read(reinterpret_cast<char*>(segment.data()), size)) return std::nullopt;
            if (std::memcmp(segment.data(), tag, sizeof tag) == 0) {
                const int sequence = segment[12];
                pieces[sequence].assign(segment.begin() + 14, segment.end());
            }
        } else {
            in.seekg(size, std::ios::cur);
            if (!in) return std::nullopt;
        }
    }
    std::vector<uint8_t> profile;
    for (const auto& [sequence, piece] : pieces) profile.insert(profile.end(), piece.begin(), piece.end());
    return profile;
}

namespace {

// djpeg's decode of a JPEG into the named PPM, within the run's deadline; false when it does not decode.
bool decodeToPPM(const EncoderContext& context, const std::filesystem::path& jpeg, const std::filesystem::path& ppm) {
    try {
        // The staged djpeg writes no profile file: the profile is read from the markers themselves.
        const int status =
            context.runNamedTool("djpeg", {"-outfile", ppm.string(), jpeg.string()}, std::nullopt, context.deadline());
        return jpegtoolstatus::succeeded(status, jpeg);
    } catch (...) {
        return false;
    }
}

void hashProfile(platform::Sha256& hash, const std::vector<uint8_t>& profile) {
    hash.update("jpeg-profile-bytes=" + decimal(static_cast<int64_t>(profile.size())) + "\n");
    hash.update(std::span<const uint8_t>(profile.data(), profile.size()));
}

// Removes files on threads of their own; every removal is done by the time the object is gone.
class BackgroundRemoval {
public:
    BackgroundRemoval() = default;
    BackgroundRemoval(const BackgroundRemoval&) = delete;
    BackgroundRemoval& operator=(const BackgroundRemoval&) = delete;
    ~BackgroundRemoval() {
        for (std::future<void>& removal : removals_) removal.wait();
    }
    void remove(std::vector<std::filesystem::path> files) {
        try {
            removals_.push_back(std::async(std::launch::async, [files] {
                for (const std::filesystem::path& file : files) removeQuietly(file);
            }));
        } catch (...) {
            for (const std::filesystem::path& file : files) removeQuietly(file);
        }
    }

private:
    std::vector<std::future<void>> removals_;
};

// The digest of the decode that djpeg is writing into `ppm`, taken on a thread of its own as the file grows
// (FollowedFile), so that it is ready moments after the decode; none when the file cannot be read whole.
class FollowedDigest {
public:
    FollowedDigest(const std::filesystem::path& ppm, std::optional<std::vector<uint8_t>> profile)
        : followed_(ppm), profile_(std::move(profile)) {
        if (!profile_) return;
        try {
            reader_ = std::thread([this] { digest_ = follow(); });
        } catch (...) {
        }
    }
    FollowedDigest(const FollowedDigest&) = delete;
    FollowedDigest& operator=(const FollowedDigest&) = delete;
    ~FollowedDigest() { stop(); }

    // Once the writer has ended.
    std::optional<platform::Sha256Digest> finish() {
        stop();
        return digest_;
    }

private:
    void stop() {
        if (!reader_.joinable()) return;
        followed_.writerEnded();
        reader_.join();
    }

    std::optional<platform::Sha256Digest> follow() {
        try {
            platform::Sha256 hash;
            hashProfile(hash, *profile_);
            std::vector<uint8_t> buffer(digestReadBytes);
            for (;;) {
                const std::optional<size_t> got = followed_.read(buffer.data(), buffer.size());
                if (!got) return std::nullopt;
                if (*got == 0) break;
                hash.update(std::span<const uint8_t>(buffer.data(), *got));
            }
            if (!followed_.readWhole()) return std::nullopt;
            return hash.finish();
        } catch (...) {
            return std::nullopt;
        }
    }

    platform::FollowedFile followed_;
    std::optional<std::vector<uint8_t>> profile_;
    std::optional<platform::Sha256Digest> digest_;
    std::thread reader_;
};

// djpeg's decode of a JPEG into the named PPM with its digest taken as it is written; none when it does not
// decode or cannot be read.
std::optional<platform::Sha256Digest> decodeAndDigest(const EncoderContext& context, const std::filesystem::path& jpeg,
                                                      const std::filesystem::path& ppm) {
    try {
        removeQuietly(ppm);
        FollowedDigest digest(ppm, iccProfile(jpeg));
        const bool decoded = decodeToPPM(context, jpeg, ppm);
        std::optional<platform::Sha256Digest> made = digest.finish();
        if (!decoded) return std::nullopt;
        return made;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<platform::Sha256Digest> decodeForComparison(const EncoderContext& context,
                                                          const std::filesystem::path& jpeg) {
    const std::filesystem::path ppm = context.file("jpeg-compare.ppm");
    const std::filesystem::path icc = context.file("jpeg-compare.icc");
    RemoveOnExit cleanup{{ppm, icc}};
    return decodeAndDigest(context, jpeg, ppm);
}

namespace {

bool rewriteWith(const EncoderContext& context, const std::filesystem::path& source, const std::filesystem::path& output,
                 const std::function<void()>& rewritten, BackgroundRemoval& removal) {
    context.state->losslessJPEG.erase(output);
    try {
        const int status = context.runNamedTool(
            "jpegtran", {"-copy", "icc", "-optimize", "-progressive", "-outfile", output.string(), source.string()},
            std::nullopt, context.deadline());
        if (!jpegtoolstatus::succeeded(status, source)) {
            removeQuietly(output);
            return false;
        }
    } catch (...) {
        removeQuietly(output);
        return false;
    }
    if (rewritten) {
        try {
            rewritten();
        } catch (...) {
        }
    }
    // Both decodes as decodeForComparison makes them, each hashed while djpeg writes it; the decoded files
    // go on other threads once hashed.
    const std::filesystem::path sourcePixels = context.file("jpeg-compare.ppm");
    const std::filesystem::path rewritePixels = context.file("jpeg-compare-rewrite.ppm");
    RemoveOnExit cleanup{{context.file("jpeg-compare.icc")}};
    bool same = false;
    const std::optional<platform::Sha256Digest> before = decodeAndDigest(context, source, sourcePixels);
    removal.remove({sourcePixels});
    if (before) {
        const std::optional<platform::Sha256Digest> after = decodeAndDigest(context, output, rewritePixels);
        removal.remove({rewritePixels});
        same = after && *before == *after;
    }
    if (!same) {
        removeQuietly(output);
        return false;
    }
    if (source == context.workingCopy || context.state->losslessJPEG.count(source) > 0)
        context.state->losslessJPEG.insert(output);
    return true;
}

}  // namespace

bool rewriteLossless(const EncoderContext& context, const std::filesystem::path& source,
                     const std::filesystem::path& output, const std::function<void()>& rewritten) {
    BackgroundRemoval removal;
    return rewriteWith(context, source, output, rewritten, removal);
}

namespace {

std::optional<std::filesystem::path> onePassWith(const EncoderContext& context, const platform::Bitmap& image,
                                                 bool notRGB, bool decoded, BackgroundRemoval& removal) {
    const std::filesystem::path ppm = context.file("jpeg-source.ppm");
    const std::filesystem::path icc = context.file("jpeg-source.icc");
    const std::filesystem::path pgm = context.file("jpeg-source.pgm");
    // The decoded pixels are large: they go on another thread while the next tool starts.
    struct Cleanup {
        BackgroundRemoval& removal;
        std::vector<std::filesystem::path> files;
        ~Cleanup() { removal.remove(files); }
    } cleanup{removal, {ppm, pgm, icc}};

    if (!decoded) {
        const int status = context.runNamedTool(
            "djpeg", {"-rgb", "-outfile", ppm.string(), context.workingCopy.string()}, std::nullopt, context.deadline());
        if (status == -2) {
            context.state->searchStopped = true;
            return std::nullopt;
        }
        if (!jpegtoolstatus::succeeded(status, context.workingCopy)) throw ZendryError(refusals::damaged("JPEG"));
        // What djpeg's profile option would write: the source's own profile, beside the pixels.
        const auto profile = iccProfile(context.workingCopy);
        if (profile && !profile->empty()) saveNewFile(icc, *profile);
    }

    std::filesystem::path input = ppm;
    if (notRGB) {
        writeGreyPGM(ppm, pgm, image.width, image.height);
        input = pgm;
    }

    const std::optional<std::filesystem::path> cjpegli = context.locateCjpegli();
    if (!cjpegli) throw ZendryError(ErrorCode::codecUnavailable, "cjpegli");

    const std::filesystem::path output = context.file("jpegli-onepass.jpg");
    const int64_t profileBytes = sizeOrZero(icc);
    removeQuietly(output);

    std::vector<std::string> arguments{input.string(), output.string()};
    for (const auto& a : deterministicpresets::jpegArgumentsBeforeDistance()) arguments.push_back(a);
    arguments.emplace_back(deterministicpresets::jpegDistance);
    for (const auto& a : deterministicpresets::jpegArgumentsAfterDistance()) arguments.push_back(a);
    if (profileBytes > 0) {
        arguments.emplace_back("-x");
        arguments.push_back("icc_pathname=" + icc.string());
    }
    const int status = context.runTool(*cjpegli, arguments, context.deadline());
    if (status == 0) return output;
    if (status == -2) {
        removeQuietly(output);
        context.state->searchStopped = true;
        return std::nullopt;
    }
    throw ZendryError(refusals::encodeFailed("JPEG"));
}

}  // namespace

std::optional<std::filesystem::path> encodeOnePass(const EncoderContext& context, const platform::Bitmap& image,
                                                   bool notRGB, bool decoded) {
    BackgroundRemoval removal;
    return onePassWith(context, image, notRGB, decoded, removal);
}

namespace {

// The check the route makes of the copy it publishes, made early on a candidate, with the comparison raster
// and the preview drawn; none when the check fails (the route's own check then fails the same way) or
// cannot be made.
std::shared_ptr<CheckedCopy> checkAhead(const std::filesystem::path& file, const platform::Bitmap& image) noexcept {
    try {
        std::shared_ptr<CheckedCopy> none;
        std::shared_ptr<CheckedCopy> checked =
            checkOutput(file, imageformat::uti(ImageFormat::jpeg), image.width, image.height, none);
        (void)checked->preview(sameformatroute::previewPixels);
        return checked;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

bool encode(const EncoderContext& context, const platform::Bitmap& image, bool notRGB, bool decoded,
            int64_t originalSize, const std::filesystem::path& output) {
    // Declared first, so the files it removes are gone before the call returns.
    BackgroundRemoval removal;
    const std::filesystem::path rewrite = context.file("original-optimized.jpg");
    const std::optional<std::filesystem::path> onePass = onePassWith(context, image, notRGB, decoded, removal);
    std::optional<std::filesystem::path> chosen = onePass;
    if (!decoded) {
        // Each candidate is decoded and drawn for the route's check while tools still run: the one-pass
        // file during jpegtran, the rewrite during its proof when its size already makes it the winner. The
        // route's check of the published copy then finds both for the same bytes.
        const auto checkSoon = [&image](std::future<std::shared_ptr<CheckedCopy>>& ahead, const std::filesystem::path& file) {
            try {
                ahead = std::async(std::launch::async, [&file, &image] { return checkAhead(file, image); });
            } catch (...) {
            }
        };
        std::future<std::shared_ptr<CheckedCopy>> onePassAhead;
        std::future<std::shared_ptr<CheckedCopy>> rewriteAhead;
        if (onePass) checkSoon(onePassAhead, *onePass);
        const auto rewriteWins = [&] {
            const int64_t rewriteBytes = fileSize(rewrite);
            return rewriteBytes < originalSize && (!onePass || !onePassWins(fileSize(*onePass), rewriteBytes));
        };
        if (rewriteWith(
                context, context.workingCopy, rewrite, [&] { if (rewriteWins()) checkSoon(rewriteAhead, rewrite); },
                removal) &&
            rewriteWins())
            chosen = rewrite;
        std::future<std::shared_ptr<CheckedCopy>>& winner = chosen == onePass ? onePassAhead : rewriteAhead;
        if (winner.valid())
            if (std::shared_ptr<CheckedCopy> checked = winner.get()) context.state->lastChecked = std::move(checked);
    }
    if (onePass && chosen != onePass) removeQuietly(*onePass);
    if (chosen != rewrite) {
        removeQuietly(rewrite);
        context.state->losslessJPEG.erase(rewrite);
    }
    if (!chosen) return false;
    moveStaged(*context.state, *chosen, output);
    return true;
}

}  // namespace zendry::jpegencoder
