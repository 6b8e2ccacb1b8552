/*
 * Writes a Bitmap as a PNG row by row, into a newly created file or onto the end of a byte vector.
 * The constructor checks the bitmap, picks colour type and profile, and writes everything ahead of
 * the pixels; write then takes the rows from the top, and finish closes the image and gives the
 * result. They share one State: `ok` stays false after the first libpng error, and `rowsLeft` has
 * to reach zero for finish to succeed. A file that does not get that far is removed again.
 */
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/image/ImageEncoding.hpp"
#include "platform/image/png/PngDetail.hpp"
#include "platform/process/NewFile.hpp"

namespace zendry::platform {

namespace {

// Drops fclose's result, so finish closes the stream itself, where a late write error still
// counts.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

void appendBytes(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// With a null flush function libpng would fall back to fflush on the io pointer, which here is a
// vector and not a FILE.
void flushNothing(png_structp) {}

// Into the file when there is one, else onto the end of `memory`.
bool writeHeader(png::WriteHandle& h, FILE* file, std::vector<uint8_t>* memory, const Bitmap& b, int colourType,
                 bool dropPadding, const std::vector<uint8_t>* icc, const char* iccName, bool srgb, PNGEffort effort) {
    // errno as libpng gives up tells a failed write's cause only if nothing older is left in it.
    errno = 0;
    // Each helper sets its own jump target, because one set in a function that has returned can no
    // longer be jumped to.
    if (setjmp(png_jmpbuf(h.png))) return false;
    if (file) png_init_io(h.png, file);
    else png_set_write_fn(h.png, memory, appendBytes, flushNothing);
    if (effort == PNGEffort::fast) png_set_compression_level(h.png, 1);
    // Level 0 stores the rows uncompressed, and filtering them would cost time without making
    // anything smaller.
    if (effort == PNGEffort::stored) {
        png_set_compression_level(h.png, 0);
        png_set_filter(h.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_IHDR(h.png, h.info, static_cast<png_uint_32>(b.width), static_cast<png_uint_32>(b.height),
                 b.bitsPerComponent, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (srgb) {
        png_set_sRGB(h.png, h.info, PNG_sRGB_INTENT_PERCEPTUAL);
    } else if (icc) {
        // A file never fails for its profile: the sRGB profiles that libpng knows as "incorrect" (among them
        // the one Photoshop embeds) are written as they are, and a profile libpng cannot take at all is
        // left out with a warning.
        png_set_option(h.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
        png_set_benign_errors(h.png, 1);
        png_set_iCCP(h.png, h.info, iccName, PNG_COMPRESSION_TYPE_BASE, icc->data(), static_cast<png_uint_32>(icc->size()));
        png_set_benign_errors(h.png, 0);
    }
    // The two transforms below have to follow this call: libpng checks them against the colour
    // type and bit depth, which it takes over while writing the IHDR.
    png_write_info(h.png, h.info);
    if (dropPadding) png_set_filler(h.png, 0, PNG_FILLER_AFTER);
    // PNG keeps the high byte first: a little-endian sample 0x1234, held as 34 12, goes out as 12
    // 34.
    if (b.bitsPerComponent == 16) png_set_swap(h.png);
    return true;
}

bool writeRow(png::WriteHandle& h, const uint8_t* row) {
    errno = 0;
    if (setjmp(png_jmpbuf(h.png))) return false;
    png_write_row(h.png, const_cast<png_bytep>(row));
    return true;
}

// Call only after the last row: libpng refuses to end an image without image data, and finish
// checks `rowsLeft` first.
bool writeEnd(png::WriteHandle& h) {
    errno = 0;
    if (setjmp(png_jmpbuf(h.png))) return false;
    png_write_end(h.png, h.info);
    return true;
}

// The stream's own buffer is one file-system block: a large image would take thousands of writes.
constexpr size_t kBufferBytes = size_t{1} << 20;

}  // namespace

struct PNGRowWriter::State {
    png::WriteHandle handle;
    // Declared before `file` so that it is destroyed after it: closing the stream still flushes
    // out of this buffer.
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<FILE, FileCloser> file;
    std::filesystem::path path;
    // Set to null by finish, after which write refuses rows and a second finish repeats the stored
    // status.
    std::vector<uint8_t>* memory = nullptr;
    int rowsLeft = 0;
    bool ok = false;
    int error = 0;
};

PNGRowWriter::PNGRowWriter(const Bitmap& b, const std::filesystem::path& path, PNGEffort effort)
    : PNGRowWriter(b, &path, nullptr, effort) {}

PNGRowWriter::PNGRowWriter(const Bitmap& b, const std::filesystem::path* path, std::vector<uint8_t>* memory,
                           PNGEffort effort)
    : state_(std::make_unique<State>()) {
    // Set first, so that each plain return below leaves finish answering failed.
    status_ = EncodeStatus::failed;
    if (b.width < 1 || b.height < 1 || b.isFloat || (b.bitsPerComponent != 8 && b.bitsPerComponent != 16)) return;
    const bool padded = b.alpha == AlphaKind::skipped;
    // Alpha or padding counts as a component: four components with a skipped one leave colour 3,
    // written as RGB.
    const int colour = b.components - (b.alpha == AlphaKind::none ? 0 : 1);
    // PNG stores straight alpha, so a premultiplied bitmap has to be converted before it comes
    // here.
    if (b.alpha == AlphaKind::premultiplied || b.alpha == AlphaKind::alphaOnly) return;
    int colourType;
    if (colour == 1) {
        colourType = b.hasAlpha() ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    } else if (colour == 3) {
        colourType = b.hasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    } else {
        return;
    }
    if (padded && colour != 3) return;
    const std::vector<uint8_t>* icc = nullptr;
    bool srgb = false;
    // Lives here and not in writeHeader, whose setjmp frame may hold nothing with a destructor.
    std::string name = "ICC profile";
    if (b.colour && !b.colour->icc.empty()) {
        // Only a byte-for-byte match gets the short sRGB chunk; another profile for the same space
        // is embedded whole.
        if (b.colour->icc == ColourSpace::sRGBProfileData()) {
            srgb = true;
        } else {
            icc = &b.colour->icc;
            const std::string d = b.colour->profileDescription();
            // An iCCP name is 1 to 79 Latin-1 characters.
            if (!d.empty()) name = d.substr(0, 79);
        }
    }
    png::WriteHandle& h = state_->handle;
    // Tested before the file is created, so that an unavailable encoder leaves none behind.
    if (!h.info) {
        status_ = EncodeStatus::encoderUnavailable;
        return;
    }
    png_set_user_limits(h.png, static_cast<png_uint_32>(kMaxSide), static_cast<png_uint_32>(kMaxSide));
    if (path) {
        state_->buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
        state_->file.reset(createNewStream(*path));
        if (!state_->file) {
            state_->error = errno;
            return;
        }
        state_->path = *path;
        // setvbuf has to come before the first output on the stream, hence before writeHeader.
        std::setvbuf(state_->file.get(), state_->buffer.get(), _IOFBF, kBufferBytes);
    } else {
        state_->memory = memory;
    }
    state_->rowsLeft = b.height;
    state_->ok = writeHeader(h, state_->file.get(), memory, b, colourType, padded, icc, name.c_str(), srgb, effort);
    if (!state_->ok) state_->error = h.sink.error;
    // A header that failed shows in `ok`: write then takes no rows and finish answers failed.
    status_ = EncodeStatus::written;
}

PNGRowWriter::~PNGRowWriter() {
    if (state_->file) {
        // Still holding the file means finish never ran. It is closed before it is removed, since
        // some systems do not delete an open file.
        state_->file.reset();
        std::error_code ec;
        std::filesystem::remove(state_->path, ec);
    }
}

bool PNGRowWriter::write(const uint8_t* row) {
    if ((!state_->file && !state_->memory) || !state_->ok || state_->rowsLeft < 1) return false;
    state_->ok = writeRow(state_->handle, row);
    if (!state_->ok) state_->error = state_->handle.sink.error;
    --state_->rowsLeft;
    return state_->ok;
}

EncodeStatus PNGRowWriter::finish() {
    if (state_->memory) {
        const bool ok = state_->ok && state_->rowsLeft == 0 && writeEnd(state_->handle);
        state_->memory = nullptr;
        return status_ = ok ? EncodeStatus::written : EncodeStatus::failed;
    }
    if (!state_->file) return status_;
    bool ok = state_->ok && state_->rowsLeft == 0;
    if (ok && !writeEnd(state_->handle)) {
        ok = false;
        state_->error = state_->handle.sink.error;
    }
    // Flush and close run even after a failure, but `ok` is tested after them so that the first
    // failure's errno is the one kept.
    if (std::fflush(state_->file.get()) != 0 && ok) {
        ok = false;
        state_->error = errno;
    }
    // release gives up ownership first, so the destructor neither closes the stream twice nor
    // removes a finished file.
    if (std::fclose(state_->file.release()) != 0 && ok) {
        ok = false;
        state_->error = errno;
    }
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(state_->path, ec);
        return status_ = EncodeStatus::failed;
    }
    return status_ = EncodeStatus::written;
}

int PNGRowWriter::failure() const { return state_->error; }

EncodeStatus writePNG(const Bitmap& b, const std::filesystem::path& path, PNGEffort effort) {
    PNGRowWriter writer(b, path, effort);
    for (int y = 0; y < b.height && writer.write(b.row(y)); ++y) {
    }
    const EncodeStatus status = writer.finish();
    const int error = writer.failure();
    // Set after finish, whose own clean-up may have changed errno.
    if (status != EncodeStatus::written) errno = error;
    return status;
}

std::optional<std::vector<uint8_t>> encodePNG(const Bitmap& b, PNGEffort effort) {
    std::vector<uint8_t> bytes;
    if (effort == PNGEffort::stored && b.height > 0) {
        // Stored rows come out at their own size, a filter byte and a few per block more: one buffer holds them.
        const size_t rows = static_cast<size_t>(b.height) * (b.bytesPerRow + 1);
        // For 1000 rows of 3000 bytes this reserves 3001000 + 46890 + 4096 = 3051986 bytes,
        // sparing the vector repeated growth and copying.
        bytes.reserve(rows + rows / 64 + 4096);
    }
    PNGRowWriter writer(b, nullptr, &bytes, effort);
    for (int y = 0; y < b.height && writer.write(b.row(y)); ++y) {
    }
    if (writer.finish() != EncodeStatus::written) return std::nullopt;
    return bytes;
}

}  // namespace zendry::platform
