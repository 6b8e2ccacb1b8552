// Hostile and damaged files through the real worker: each input is made here, and each run must end with
// its exact sentence, the original's bytes unchanged and no more than the expected files in scratch.
#include "worker/run/WorkerRunFixture.hpp"

#include "core/sentences/Refusals.hpp"
#include "platform/image/TestImageWriters.hpp"
#include "tests/helpers/PdfWriter.hpp"
#include "tests/helpers/RunProgram.hpp"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testimages::Pixels;

// A smooth RGBA picture with some texture, so that copies are worth making; `busy` adds fine texture to
// the blue and alpha channels, which lossy alpha cannot keep.
Pixels picture(int w, int h, bool busy = false) {
    Pixels px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>(busy ? (x * y) % 256 : (x * y / 7) % 256);
            p[3] = busy ? static_cast<uint8_t>((x * 7 + y * 13 + (x * y) % 17) % 256) : 255;
        }
    return px;
}

Pixels rgbOf(const Pixels& rgba) {
    Pixels rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    return rgb;
}

Bytes jpeg(int w, int h) { return testimages::jpegBytes(w, h, 3, rgbOf(picture(w, h)), {}); }

// The JPEG with an APP2 MPF index whose first IFD lies at offset 0xFFFFFFFF, right after SOI.
Bytes jpegWithWildMPFOffset() {
    Bytes b = jpeg(64, 48);
    const Bytes mpf = {0xFF, 0xE2, 0x00, 0x12, 'M', 'P', 'F', 0, 'I', 'I', 0x2A, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    b.insert(b.begin() + 2, mpf.begin(), mpf.end());
    return b;
}

// The JPEG whose frame header says 12 bits per sample.
Bytes twelveBitJPEG() {
    Bytes b = jpeg(64, 48);
    for (size_t at = 2; at + 4 < b.size();) {
        const uint8_t marker = b[at + 1];
        if (marker >= 0xC0 && marker <= 0xC2) {
            b[at + 4] = 12;
            break;
        }
        at += 2 + ((size_t(b[at + 2]) << 8) | b[at + 3]);
    }
    return b;
}

// A photo as a phone writes it: fine quality, and (with `quirk`) the scan parameters of a progressive file
// in its baseline scan, which libjpeg warns of and decodes all the same.
Bytes phoneJPEG(bool quirk) {
    testimages::JpegOptions fine;
    fine.quality = 95;
    const Bytes b = testimages::jpegBytes(480, 360, 3, rgbOf(picture(480, 360, true)), fine);
    return quirk ? testimages::withUnusedScanParameters(b) : b;
}

// The JPEG as img2pdf wraps it: its bytes unchanged in one DCTDecode image on one page.
Bytes pdfOf(const Bytes& jpegBytes, const fs::path& spare) {
    const fs::path in = spare.string() + ".jpg";
    testimages::writeFile(in, jpegBytes);
    const int status = testing::runProgram("/usr/bin/img2pdf", {in.string(), "-o", spare.string()}, spare.string() + ".log");
    Bytes pdf = status == 0 ? testimages::readFile(spare) : Bytes();
    for (const fs::path& made : {in, spare, fs::path(spare.string() + ".log")}) fs::remove(made);
    if (pdf.empty()) throw std::runtime_error("img2pdf failed");
    return pdf;
}

Bytes pngOf(int w, int h) {
    const Pixels px = rgbOf(picture(w, h));
    return testimages::pngBytes(testimages::bitmapOf(w, h, 3, px, platform::AlphaKind::none));
}

// A PNG whose header chunk fails its CRC.
Bytes pngWithBadHeaderCRC() {
    Bytes b = pngOf(32, 32);
    b[8 + 8 + 13] ^= 0xFF;  // the IHDR CRC follows its 13 data bytes
    return b;
}

// A PNG with a text chunk that claims almost 2 GB right after its header.
Bytes pngWithLyingTextChunk() {
    Bytes b = pngOf(32, 32);
    const Bytes chunk = {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x', 0, 0, 0, 0};
    b.insert(b.begin() + 8 + 25, chunk.begin(), chunk.end());
    return b;
}

Bytes webp(int w, int h) { return testimages::webpBytes(w, h, picture(w, h), {}); }
Bytes cut(Bytes b, size_t keep) {
    b.resize(keep);
    return b;
}

Bytes avif(int w, int h) { return testimages::avifBytes(w, h, picture(w, h), false); }
// An AVIF as older encoders wrote it: no pixel-information property.
Bytes avifWithoutPixi() {
    Bytes b = avif(96, 64);
    const char* pixi = "pixi";
    auto at = std::search(b.begin(), b.end(), pixi, pixi + 4);
    if (at != b.end()) std::memcpy(&*at, "free", 4);
    return b;
}

// An AVIF whose header is whole and whose coded picture is noise: its decode fails, avifdec's too.
Bytes avifWithDamagedPicture() {
    Bytes b = avif(96, 64);
    const char* mdat = "mdat";
    auto at = std::search(b.begin(), b.end(), mdat, mdat + 4);
    for (auto i = at + 4; at != b.end() && i < b.end(); ++i) *i ^= 0xA5;
    return b;
}

// An 8-bit BMP with RLE8 (or RLE4) runs and absolute stretches, bottom row first, as Windows paint
// programs write them.
Bytes rleBMP(bool four) {
    const int w = 64, h = 48;
    Bytes data;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 16) {
            if ((x / 16 + y) % 2 == 0) {
                data.insert(data.end(), {16, static_cast<uint8_t>(four ? 0x12 : y % 4)});
            } else {
                // Sixteen pixels in absolute mode (eight bytes of nibbles for RLE4).
                data.insert(data.end(), {0, 16});
                for (int i = 0; i < (four ? 8 : 16); ++i) data.push_back(static_cast<uint8_t>(four ? 0x30 + i % 4 : (i + y) % 4));
            }
        }
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    const uint8_t palette[4][4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 0}};
    const uint32_t offset = 14 + 40 + 16;
    Bytes b(offset, 0);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); };
    b[0] = 'B', b[1] = 'M';
    put32(2, offset + static_cast<uint32_t>(data.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1;
    b[28] = four ? 4 : 8;
    put32(30, four ? 2 : 1);
    put32(34, static_cast<uint32_t>(data.size()));
    put32(46, 4);
    std::memcpy(b.data() + 54, palette, 16);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The sRGB profile Photoshop embeds, byte for byte: libpng knows it by its checksums and refuses it by default.
Bytes photoshopSRGBProfile() {
    return testimages::readFile(fs::path(ZENDRY_FIXTURES_DIR) / "profiles" / "sRGB-IEC61966-2.1.icc");
}

// An 8-bit RGB TIFF as image editors write it: Adobe Deflate with a horizontal predictor, an ICC profile
// (padded to an even length and then some, unless `exact`), and a block of editor resources.
Bytes editorTIFF(const fs::path& scratchFile, Bytes icc, bool exact) {
    const int w = 160, h = 120;
    TIFF* t = TIFFOpen(scratchFile.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    if (!exact) icc.resize(icc.size() + (icc.size() % 2 ? 3 : 2), 0);
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
    const Bytes resources = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4};
    TIFFSetField(t, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(resources.size()), resources.data());
    const Pixels px = rgbOf(picture(w, h));
    for (int y = 0; y < h; ++y) TIFFWriteScanline(t, const_cast<uint8_t*>(px.data() + size_t(y) * w * 3), y, 0);
    TIFFClose(t);
    Bytes bytes = testimages::readFile(scratchFile);
    fs::remove(scratchFile);
    return bytes;
}

// A HEIC from libheif of an RGBA picture; `quality` 0 to 100.
Bytes heic(int w, int h, const Pixels& rgba, bool alpha, int quality) {
    heif_image* image = nullptr;
    heif_image_create(w, h, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int bpp = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::memcpy(plane + y * stride + x * bpp, &rgba[(size_t(y) * w + x) * 4], bpp);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, quality);
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    Bytes bytes;
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           auto* out = static_cast<Bytes*>(user);
                           out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(context, &writer, &bytes);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_image_release(image);
    return bytes;
}

// A HEIC whose coded picture is 2048 × 2048 while its header says 64 × 64.
Bytes heicCodedBeyondItsExtent() {
    const int side = 2048;
    Pixels flat(size_t(side) * side * 4, 128);
    Bytes b = heic(side, side, flat, false, 10);
    const char* ispe = "ispe";
    auto at = std::search(b.begin(), b.end(), ispe, ispe + 4);
    for (int i = 0; i < 8; ++i) at[8 + i] = i == 3 || i == 7 ? 64 : 0;
    return b;
}

// heic-inband-sps.heic (64 × 64, with a 16384 × 16384 sequence parameter set in its own data) rebuilt with
// that parameter set in its configuration instead, after the one the header check reads: in the array of
// picture parameter sets (`inPPSArray`), or as the second set of its own array. The decoder takes every set
// in the configuration by its own header, and the later one stands.
Bytes heicWithSecondSPS(bool inPPSArray) {
    const Bytes fixture = testimages::readFile(fs::path(ZENDRY_FIXTURES_DIR) / "hostile" / "heic-inband-sps.heic");
    const auto piece = [&](size_t from, size_t to) { return Bytes(fixture.begin() + from, fixture.begin() + to); };
    const auto be = [](uint64_t v, int bytes) {
        Bytes out;
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return out;
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto box = [&](const char* type, const Bytes& body) {
        return join({be(8 + body.size(), 4), Bytes(type, type + 4), body});
    };
    // The item's data: VPS, the large SPS, PPS and the slice, each after a 4-byte length.
    std::vector<Bytes> units;
    for (size_t at = 378; at + 4 <= fixture.size();) {
        const size_t length = (size_t(fixture[at]) << 24) | (size_t(fixture[at + 1]) << 16) | (size_t(fixture[at + 2]) << 8) | fixture[at + 3];
        units.push_back(piece(at + 4, at + 4 + length));
        at += 4 + length;
    }
    const Bytes smallSPS = piece(237, 280);
    const auto unit = [&](const Bytes& nal) { return join({be(nal.size(), 2), nal}); };
    const auto array = [&](int type, std::initializer_list<Bytes> nals) {
        Bytes out = join({Bytes{static_cast<uint8_t>(0x80 | type)}, be(nals.size(), 2)});
        for (const Bytes& nal : nals) out = join({out, unit(nal)});
        return out;
    };
    const Bytes arrays = inPPSArray ? join({array(32, {units[0]}), array(33, {smallSPS}), array(34, {units[1], units[2]})})
                                    : join({array(32, {units[0]}), array(33, {smallSPS, units[1]}), array(34, {units[2]})});
    const Bytes hvcC = box("hvcC", join({piece(180, 202), Bytes{3}, arrays}));
    // ftyp, then meta: hdlr, pitm, iloc, iinf and iprp (hvcC, colr, ispe and pixi; ipma); then the slice.
    const Bytes iprp = box("iprp", join({box("ipco", join({hvcC, piece(292, 347)})), piece(347, 370)}));
    const Bytes slice = join({be(units[3].size(), 4), units[3]});
    const auto head = [&](uint64_t offset) {
        const Bytes iloc = box("iloc", join({Bytes{0, 0, 0, 0, 0x44, 0x00}, be(1, 2), be(1, 2), be(0, 2), be(1, 2),
                                             be(offset, 4), be(slice.size(), 4)}));
        return join({piece(0, 28), box("meta", join({Bytes{0, 0, 0, 0}, piece(40, 87), iloc, piece(121, 156), iprp}))});
    };
    return join({head(head(0).size() + 8), box("mdat", slice)});
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string drawing() {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "0 0 1 rg 100 100 200 200 re f\n";
    return text;
}

// One page drawing squares; `pageTree` is the /Pages dictionary's body after its /Kids.
std::string onePagePDF(const std::string& pageTree = "/Count 1") {
    testpdf::PdfFile f;
    const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R >>");
    f.add("<< /Type /Pages /Kids [3 0 R] " + pageTree + " >>");
    f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    f.add(testpdf::PdfFile::stream("", drawing()));
    return f.bytes(catalog);
}

// A tagged PDF/A-1b file (PDF 1.4, no object streams) carrying Illustrator's editing data on its page.
std::string archivalIllustratorPDF() {
    using testpdf::PdfFile;
    const std::string xmp = "<x:xmpmeta><rdf:Description pdfaid:part=\"1\" pdfaid:conformance=\"B\"/></x:xmpmeta>";
    PdfFile f;
    const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [6 0 R] "
                              "/MarkInfo << /Marked true >> /StructTreeRoot 7 0 R >>");
    f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
          "/PieceInfo << /Illustrator 10 0 R >> /LastModified (D:20240101120000Z) >>");
    f.add(PdfFile::stream("", drawing()));
    f.add(PdfFile::stream("/Type /Metadata /Subtype /XML", xmp));
    f.add("<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) >>");
    f.add("<< /Type /StructTreeRoot >>");
    std::string editingData(20'000, '\0');
    uint32_t state = 7;
    for (char& c : editingData) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    f.add(PdfFile::stream("", editingData));
    f.add("<< /AIPDFPrivateData1 8 0 R /ContainerVersion 11 /CreatorVersion 28 /NumBlock 1 /RoundtripVersion 24 >>");
    f.add("<< /Private 9 0 R /LastModified (D:20240101120000Z) >>");
    return f.bytes(catalog, "1.4");
}

// A page whose one content stream inflates to 1 GiB of spaces after a line: a megabyte flushed whole,
// repeated, so that python3's zlib makes it in a moment.
Bytes contentBomb(const fs::path& spare) {
    const fs::path script = spare.parent_path() / "bomb.py";
    std::ofstream(script) << R"(import sys, zlib
prefix = b"0 0 m 100 100 l S\n"
chunk = b" " * (1 << 20)
co = zlib.compressobj(9)
first = co.compress(prefix + chunk) + co.flush(zlib.Z_FULL_FLUSH)
again = co.compress(chunk) + co.flush(zlib.Z_FULL_FLUSH)
adler = zlib.adler32(prefix)
for _ in range(1024): adler = zlib.adler32(chunk, adler)
data = first + again * 1023 + b"\x03\x00" + adler.to_bytes(4, "big")
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
           b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"]
out = b"%PDF-1.7\n"
offsets = []
for i, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
)";
    EXPECT_EQ(testing::runProgram("/usr/bin/python3", {script.string(), spare.string()}, spare.string() + ".log"), 0);
    Bytes bytes = testimages::readFile(spare);
    fs::remove(spare);
    fs::remove(script);
    return bytes;
}

// The PDF as qpdf writes it with the route's own lossless arguments: no copy can be smaller.
Bytes alreadyRewrittenPDF(const fs::path& spare) {
    testimages::writeFile(spare, bytesOf(onePagePDF()));
    const fs::path out = spare.parent_path() / ("rewritten-" + spare.filename().string());
    EXPECT_EQ(testpdf::runQpdf({"--recompress-flate", "--compression-level=9", "--object-streams=generate",
                                spare.string(), out.string()},
                               spare.parent_path())
                  .status,
              0);
    Bytes bytes = testimages::readFile(out);
    fs::remove(spare);
    fs::remove(out);
    return bytes;
}

struct Case {
    std::string name;
    std::string file;
    std::function<Bytes(const fs::path&)> make;
    std::optional<std::string> target;
    std::string outcome;
    std::string message;
    std::vector<std::string> scratch;  // what may be left beside request.json and result.json
    // More to check of a copy, given the original's bytes and the copy's.
    std::function<void(const Bytes&, const Bytes&)> copyHolds = {};
};

bool holds(const Bytes& whole, const Bytes& part) {
    return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

class HostileFilesTest : public testing::WorkerRunFixture {};

TEST_F(HostileFilesTest, EachFileEndsWithItsSentenceAndTheOriginalUntouched) {
    const std::string published = "Zendry quality · original preserved";
    const std::string webpCopy = "WebP copy · " + published;
    const std::string pngCopy = "PNG copy · " + published;
    const std::string heicDisclosure = "HEIC recompressed by the system · not checked against Zendry's quality rule · original preserved";
    const std::vector<std::string> ready = {"after.png", "before.png"};
    const std::vector<Case> cases{
        {"MPF index offset that wraps a 32-bit check", "wild-mpf.jpg", [](auto&) { return jpegWithWildMPFOffset(); },
         "webp", "ready", webpCopy, ready},
        {"HEVC coded far beyond its ispe", "lying.heic", [](auto&) { return heicCodedBeyondItsExtent(); }, std::nullopt,
         "skipped", refusals::unreadableImage(), {"source-copy.heic"}},
        // A 64 × 64 HEIC (configuration and ispe agree) whose own data carries a second sequence parameter
        // set of 16384 × 16384, which the decoder would allocate for.
        {"HEVC data with a far larger parameter set of its own", "inband.heic",
         [](auto&) { return testimages::readFile(fs::path(ZENDRY_FIXTURES_DIR) / "hostile" / "heic-inband-sps.heic"); },
         std::nullopt, "skipped", refusals::unreadableImage(), {"source-copy.heic"}},
        // Every parameter set in the configuration is read by its own header, as the decoder reads them, so
        // one hidden after the first or among the picture sets ends at the header check too.
        {"HEVC configuration whose second parameter set is far larger", "second-sps.heic",
         [](auto&) { return heicWithSecondSPS(false); }, std::nullopt, "skipped", refusals::unreadableImage(),
         {"source-copy.heic"}},
        {"HEVC configuration with a far larger parameter set among the picture sets", "sps-among-pps.heic",
         [](auto&) { return heicWithSecondSPS(true); }, std::nullopt, "skipped", refusals::unreadableImage(),
         {"source-copy.heic"}},
        {"text chunk claiming 2 GB", "lying-text.png", [](auto&) { return pngWithLyingTextChunk(); }, std::nullopt,
         "skipped", refusals::damaged("PNG"), {"source-copy.png"}},
        {"PNG header with a bad CRC", "bad-crc.png", [](auto&) { return pngWithBadHeaderCRC(); }, std::nullopt,
         "skipped", refusals::damaged("PNG"), {"source-copy.png"}},
        {"PNG header with a bad CRC, to AVIF", "bad-crc.png", [](auto&) { return pngWithBadHeaderCRC(); }, "avif",
         "skipped", refusals::damaged("PNG"), {"source-copy.png"}},
        {"WebP cut short", "cut.webp", [](auto&) {
             const Bytes whole = webp(96, 64);
             return cut(whole, whole.size() / 2);
         }, std::nullopt, "skipped",
         refusals::damaged("WebP"), {"source-copy.webp"}},
        {"AVIF cut short", "cut.avif", [](auto&) { return cut(avif(96, 64), 700); }, std::nullopt, "skipped",
         refusals::unreadableImage(), {"source-copy.avif"}},
        {"AVIF with a damaged picture", "noise.avif", [](auto&) { return avifWithDamagedPicture(); }, std::nullopt,
         "skipped", refusals::damaged("AVIF"), {"source-copy.avif"}},
        {"12-bit JPEG", "deep.jpg", [](auto&) { return twelveBitJPEG(); }, std::nullopt, "skipped",
         refusals::colourmode::sentence(refusals::ColourMode::deepBits), {"source-copy.jpg"}},
        {"AVIF without pixi", "old.avif", [](auto&) { return avifWithoutPixi(); }, std::nullopt, "ready", published,
         ready},
        {"AVIF without pixi, to WebP", "old.avif", [](auto&) { return avifWithoutPixi(); }, "webp", "ready", webpCopy,
         ready},
        {"RLE8 BMP", "paint.bmp", [](auto&) { return rleBMP(false); }, std::nullopt, "ready", pngCopy, ready},
        {"RLE4 BMP", "paint4.bmp", [](auto&) { return rleBMP(true); }, std::nullopt, "ready", pngCopy, ready},
        {"editor TIFF", "editor.tif",
         [](const fs::path& spare) { return editorTIFF(spare, testimages::srgbLikeProfile("sRGB IEC61966-2.1"), false); },
         std::nullopt, "ready", pngCopy, ready},
        {"editor TIFF with Photoshop's sRGB profile", "photoshop.tif",
         [](const fs::path& spare) { return editorTIFF(spare, photoshopSRGBProfile(), true); }, std::nullopt, "ready",
         pngCopy, ready},
        {"phone JPEG whose baseline scan has progressive scan parameters", "phone.jpg",
         [](auto&) { return phoneJPEG(true); }, std::nullopt, "ready", published, ready},
        {"JPEG cut short", "cut.jpg", [](auto&) { return cut(phoneJPEG(false), 20000); }, std::nullopt, "skipped",
         refusals::damaged("JPEG"), {"codec.log", "source-copy.jpg"}},
        {"the phone JPEG in a PDF", "phone.pdf", [](const fs::path& spare) { return pdfOf(phoneJPEG(true), spare); },
         std::nullopt, "ready", published, ready,
         [](const Bytes& original, const Bytes& copy) {
             EXPECT_FALSE(holds(copy, phoneJPEG(true))) << "the image was not re-encoded";
             EXPECT_LT(copy.size(), original.size() / 2);
         }},
        // Only the document's structure gets smaller: the image, padded with grey when decoded, stays as it is.
        {"the JPEG cut short in a PDF", "cut.pdf",
         [](const fs::path& spare) { return pdfOf(cut(phoneJPEG(false), 20000), spare); }, std::nullopt, "ready",
         published, ready,
         [](const Bytes&, const Bytes& copy) { EXPECT_TRUE(holds(copy, cut(phoneJPEG(false), 20000))); }},
        {"a name that is not UTF-8", "bad-\xff\xfe.png", [](auto&) { return pngOf(480, 360); }, std::nullopt, "ready",
         published, ready},
        {"HEIC with textured alpha", "alpha.heic",
         [](auto&) { return heic(320, 240, picture(320, 240, true), true, 98); }, std::nullopt, "ready",
         heicDisclosure, ready},
        {"forms that draw forms", "forms.pdf",
         [](auto&) { return testimages::readFile(fs::path(ZENDRY_FIXTURES_DIR) / "hostile/pdf/form-multiplication.pdf"); },
         std::nullopt, "skipped", refusals::pdfTooComplex(), {"source-copy.pdf"}},
        {"page content that inflates to 1 GiB", "bomb.pdf", [](const fs::path& spare) { return contentBomb(spare); },
         std::nullopt, "skipped", refusals::pdfTooComplex(), {"source-copy.pdf"}},
        {"one real page behind /Count 2147483647", "count.pdf",
         [](auto&) { return bytesOf(onePagePDF("/Count 2147483647")); }, std::nullopt, "skipped",
         refusals::pdfLockedOrDamaged(), {"source-copy.pdf"}},
        {"ZIP bytes named .pdf", "archive.pdf",
         [](auto&) { return bytesOf(std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + std::string(200, 'z')); },
         std::nullopt, "skipped", refusals::pdfLockedOrDamaged(), {"source-copy.pdf"}},
        {"a PDF no copy makes smaller", "tight.pdf", [](const fs::path& spare) { return alreadyRewrittenPDF(spare); },
         std::nullopt, "unchanged", "No smaller copy at this quality.", {"source-copy.pdf"}},
        {"a PDF/A-1 sharing copy", "archival.pdf", [](auto&) { return bytesOf(archivalIllustratorPDF()); },
         std::nullopt, "ready", "Sharing copy \u00B7 Illustrator editing data removed \u00B7 original preserved", ready,
         [](const Bytes&, const Bytes& copy) {
             // PDF/A-1 forbids object streams: the copy has none, and keeps the version.
             EXPECT_EQ(std::string(copy.begin(), copy.begin() + 8), "%PDF-1.4");
             EXPECT_FALSE(holds(copy, bytesOf("/ObjStm")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(scratch_)) fs::remove_all(e.path());
        const fs::path original = originals_ / c.file;
        const Bytes bytes = c.make(root_ / ("spare-" + c.file));
        testimages::writeFile(original, bytes);
        auto json = request(original);
        if (c.target) json["target"] = *c.target;
        const Exit exit = runRequest(json);
        ASSERT_EQ(exit.status, 0) << exit.errorOutput;
        const WorkerResult result = this->result();
        EXPECT_EQ(outcome::rawValue(result.outcome), c.outcome);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(testimages::readFile(original), bytes) << "the original changed";
        std::vector<std::string> expected = c.scratch;
        expected.insert(expected.end(), {"request.json", "result.json"});
        if (result.artifact) expected.push_back(*result.artifact);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(scratchNames(), expected);
        if (c.copyHolds) {
            ASSERT_TRUE(result.artifact);
            c.copyHolds(bytes, testimages::readFile(scratch_ / *result.artifact));
        }
    }
}

TEST_F(HostileFilesTest, LinksPlantedInScratchAreNeverWrittenThrough) {
    // A JPEG and the same JPEG to WebP: previews, encoder inputs and outputs, the log and the result.
    const Bytes victimBytes = {'k', 'e', 'e', 'p'};
    const fs::path victim = originals_ / "victim.txt";
    testimages::writeFile(victim, victimBytes);
    const fs::path original = originals_ / "photo.jpg";
    testimages::JpegOptions fine;
    fine.quality = 95;
    const Bytes bytes = testimages::jpegBytes(160, 120, 3, rgbOf(picture(160, 120)), fine);
    testimages::writeFile(original, bytes);
    const std::vector<std::string> planted = {"before.png",     "after.png",          "original-optimized.jpg",
                                              "result.webp",    "jpeg-source.ppm",    "jpegli-onepass.jpg",
                                              "codec.log",      "webp-source.png",    "convert-source.png"};
    for (const std::optional<std::string>& target : {std::optional<std::string>(), std::optional<std::string>("webp")}) {
        SCOPED_TRACE(target.value_or("same format"));
        for (const auto& e : fs::directory_iterator(scratch_)) fs::remove_all(e.path());
        for (const std::string& name : planted) fs::create_symlink(name == "before.png" ? original : victim, scratch_ / name);
        // A second name of the original, where the WebP encoder writes.
        fs::remove(scratch_ / "result.webp");
        fs::create_hard_link(original, scratch_ / "result.webp");
        auto json = request(original);
        if (target) json["target"] = *target;
        const Exit exit = runRequest(json);
        ASSERT_EQ(exit.status, 0) << exit.errorOutput;
        const WorkerResult made = result();
        EXPECT_EQ(made.outcome, Outcome::ready) << made.message;
        EXPECT_EQ(testimages::readFile(original), bytes);
        EXPECT_EQ(testimages::readFile(victim), victimBytes);
        // What the run wrote is its own plain file; the result is one of them.
        for (const std::string& name : {std::string("before.png"), std::string("after.png"), *made.artifact}) {
            struct stat st {};
            ASSERT_EQ(::lstat((scratch_ / name).c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << name;
        }
    }
}

// A 24-bit BMP of noise, bottom row first, which no PNG compresses much.
Bytes noiseBMP(int w, int h) {
    const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
    const uint32_t offset = 14 + 40;
    Bytes b(offset + size_t(rowBytes) * h, 0);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    uint32_t state = 12345;
    for (size_t i = offset; i < b.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        b[i] = static_cast<uint8_t>(state >> 24);
    }
    return b;
}

TEST_F(HostileFilesTest, AFullScratchDiskEndsWithTheDiskFullSentenceAndAResult) {
    struct DiskCase {
        std::string name;
        std::string file;
        std::function<Bytes()> make;
        std::function<int64_t(const Bytes&)> diskBytes;  // the size of the scratch volume
        std::string listing;
    };
    const std::vector<DiskCase> cases{
        // A 1 MB source cannot be copied into 256 KB.
        {"source larger than the disk", "big.png",
         [] {
             Bytes bytes = pngOf(32, 32);
             bytes.resize(1 << 20, 0x5A);
             return bytes;
         },
         [](const Bytes&) { return int64_t{256} << 10; }, "request.json\nresult.json\n"},
        // A copy that just fits would leave no room for the result, whose room is held before any work.
        {"source copy that just fits", "paper.pdf",
         [] {
             Bytes bytes(63 * 4096, ' ');
             const std::string head = "%PDF-1.4\n";
             std::copy(head.begin(), head.end(), bytes.begin());
             return bytes;
         },
         [](const Bytes&) { return int64_t{256} << 10; }, "request.json\nresult.json\n"},
        // The copy fits with more room than counts as nearly full, but the upright image does not.
        {"upright image larger than the room left", "scan.bmp", [] { return noiseBMP(3500, 3500); },
         [](const Bytes& source) { return static_cast<int64_t>(source.size()) + (int64_t{34} << 20); },
         "request.json\nresult.json\nsource-copy.bmp\n"},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A scratch of its own, in a private mount namespace.
        const fs::path disk = root_ / "disk";
        fs::remove_all(disk);
        fs::create_directories(disk);
        const fs::path original = originals_ / c.file;
        const Bytes bytes = c.make();
        testimages::writeFile(original, bytes);
        const fs::path listing = root_ / "listing.txt";
        const fs::path kept = root_ / "result.json";
        const fs::path mounted = root_ / "mounted";
        fs::remove(kept);
        fs::remove(mounted);
        const std::string script =
            "mount -t tmpfs -o size=\"$7\",mode=0700 zendry-test \"$1\" || exit 77\n"
            ": > \"$6\"\n"
            "printf '{\"version\":1,\"parentPID\":%d,\"input\":\"%s\",\"scratch\":\"%s\"}' $$ \"$2\" \"$1\" > \"$1/request.json\"\n"
            "\"$3\" \"$1/request.json\" \"$1/result.json\"\n"
            "status=$?\n"
            "ls -A \"$1\" > \"$4\"; cp \"$1/result.json\" \"$5\" 2>/dev/null\n"
            "exit $status\n";
        platform::SpawnOptions options;
        options.executable = "/usr/bin/unshare";
        options.arguments = {"unshare", "-m", "/bin/sh", "-c", script, "sh", disk.string(), original.string(),
                             worker().string(), listing.string(), kept.string(), mounted.string(),
                             std::to_string(c.diskBytes(bytes))};
        options.environment = platform::currentEnvironment();
        options.logFile = root_ / "unshare.log";
        const auto spawned = platform::spawnProcess(options);
        ASSERT_EQ(spawned.error, 0);
        int status = 0;
        while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!fs::exists(mounted)) GTEST_SKIP() << "no private mount here: " << slurp(root_ / "unshare.log");
        ASSERT_TRUE(WIFEXITED(status)) << slurp(root_ / "unshare.log");
        ASSERT_EQ(WEXITSTATUS(status), 0) << slurp(root_ / "unshare.log");
        const WorkerResult made = WorkerResult::decoded(slurp(kept));
        EXPECT_EQ(made.outcome, Outcome::skipped);
        EXPECT_EQ(made.message, refusals::diskFull());
        EXPECT_EQ(slurp(listing), c.listing);
        EXPECT_EQ(testimages::readFile(original), bytes);
        fs::remove(original);
    }
}

}  // namespace
}  // namespace zendry
