/*
 * Exercises ImageSource on small images made in memory or in a temporary folder, comparing the
 * type, size, orientation, profile, frame count and pixels it reports with what the writer helpers
 * were told to store. Many tests go through sourceOf, which throws on unrecognised bytes; those
 * about files themselves, such as a misleading name or a pipe, use ImageSource::open. Header facts
 * come from properties and pixels from createImage, and the two are checked apart because a header
 * can be readable while its pixels are refused.
 */
#include "platform/image/ImageSource.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <libheif/heif.h>

#include "TestImageWriters.hpp"
#include "platform/image/Render.hpp"
#include "platform/image/Sniff.hpp"

namespace zendry::platform {
namespace {

using namespace testimages;

// The throw makes the test fail with a message, where dereferencing an empty optional would be
// undefined.
ImageSource sourceOf(std::vector<uint8_t> bytes) {
    std::optional<ImageSource> s = ImageSource::fromBytes(std::move(bytes));
    if (!s) throw std::runtime_error("not an image");
    return std::move(*s);
}

// A HEIC written through libheif with an orientation that it stores as irot/imir.
std::vector<uint8_t> heicWithOrientation(int w, int h, int orientation) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
    heif_encoder_set_lossy_quality(enc, 80);
    heif_image* img = nullptr;
    heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, w, h, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    const Pixels px = pattern(w, h, 3);
    // libheif picks the stride, which may be larger than w * 3, so the rows are copied one by one.
    // At w = 16 each takes 48 bytes, whatever the distance to the next.
    for (int y = 0; y < h; ++y) std::memcpy(plane + size_t(y) * stride, px.data() + size_t(y) * w * 3, w * 3);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // libheif numbers its orientations as EXIF does, 1 to 8, so the number can be cast directly.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    options->macOS_compatibility_workaround = 0;  // a plain item: the grid path of 1.15 writes a turned ispe
    heif_context_encode_image(ctx, img, enc, options, nullptr);
    heif_encoding_options_free(options);
    // The encoded item is held by the context, so the image and the encoder can be released before
    // the file is written; the context itself must last until after heif_context_write.
    heif_image_release(img);
    heif_encoder_release(enc);
    std::vector<uint8_t> out;
    // The callback captures nothing, as it has to convert to a C function pointer; the output
    // vector reaches it through the user argument instead. It appends, so the result is right even
    // if the data comes in several calls.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           auto* o = static_cast<std::vector<uint8_t>*>(user);
                           o->insert(o->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(ctx, &writer, &out);
    heif_context_free(ctx);
    return out;
}

// The quality of 0.8 is lossy, so tests using these bytes check facts such as size and alpha, not
// exact samples.
std::vector<uint8_t> heicBytes(const Bitmap& b) {
    TempDir dir;
    if (writeHEIC(b, dir / "x.heic", 0.8) != EncodeStatus::written) throw std::runtime_error("heic");
    return readFile(dir / "x.heic");
}

TEST(ImageSource, OpensEveryFormatWithItsTypeSizeAndFacts) {
    const int w = 24, h = 16;
    const Pixels rgba = pattern(w, h, 4);
    const Pixels rgb = pattern(w, h, 3);
    TempDir dir;
    writeTiff(dir / "t.tif", {TiffPage(w, h)});
    // Here model is the colour model expected of the decoded bitmap, before the exception made for
    // indexed images in the loop.
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* type;
        bool alpha;
        ColourModel model;
    };
    const Row rows[] = {
        {"png", pngBytes(bitmapOf(w, h, 4, rgba, AlphaKind::straight)), "public.png", true, ColourModel::rgb},
        {"jpeg", jpegBytes(w, h, 3, rgb), "public.jpeg", false, ColourModel::rgb},
        {"webp", webpBytes(w, h, rgba), "org.webmproject.webp", true, ColourModel::rgb},
        {"avif", avifBytes(w, h, rgba, true), "public.avif", true, ColourModel::rgb},
        {"heic", heicBytes(bitmapOf(w, h, 4, rgba, AlphaKind::straight)), "public.heic", true, ColourModel::rgb},
        {"gif", gifBytes(w, h, 1), "com.compuserve.gif", false, ColourModel::indexed},
        {"tiff", readFile(dir / "t.tif"), "public.tiff", false, ColourModel::rgb},
        {"bmp", bmpBytes(w, h), "com.microsoft.bmp", false, ColourModel::rgb},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImageSource s = sourceOf(row.bytes);
        EXPECT_EQ(s.typeIdentifier(), row.type);
        EXPECT_EQ(s.imageCount(), 1);
        const ImageProperties& p = s.properties();
        EXPECT_EQ(p.pixelWidth, w);
        EXPECT_EQ(p.pixelHeight, h);
        EXPECT_EQ(p.hasAlpha, row.alpha);
        EXPECT_EQ(p.profileName, std::nullopt);  // untagged files name no profile
        std::optional<Bitmap> b = s.createImage();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->width, w);
        EXPECT_EQ(b->height, h);
        EXPECT_EQ(b->bitsPerComponent, 8);
        EXPECT_EQ(b->hasAlpha(), row.alpha);
        ASSERT_TRUE(b->colour);
        // A palette image is handed out with its colours looked up, so its samples follow the base
        // model: the GIF row says indexed but rgb is expected here.
        EXPECT_EQ(b->colour->sampleModel(), row.model == ColourModel::indexed ? ColourModel::rgb : row.model);
        EXPECT_FALSE(s.hasGainMap());
        EXPECT_FALSE(s.libraryVersion().empty());
    }
}

TEST(ImageSource, LosslessFormatsGiveBackTheExactPixels) {
    // A row of 9 RGB pixels is 27 bytes, not a multiple of four, so row padding left in by a
    // format or a decoder would break the comparison.
    const int w = 9, h = 7;
    const Pixels rgba = pattern(w, h, 4);
    const Pixels rgb = pattern(w, h, 3);
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        // Points at rgba or rgb above, which must outlive the rows.
        const Pixels* expected;
    };
    const Row rows[] = {
        {"png", pngBytes(bitmapOf(w, h, 4, rgba, AlphaKind::straight)), &rgba},
        {"webp", webpBytes(w, h, rgba), &rgba},
        {"bmp", bmpBytes(w, h), &rgb},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<Bitmap> b = sourceOf(row.bytes).createImage();
        ASSERT_TRUE(b);
        // Equal sizes are required first, so that memcmp cannot read beyond the shorter buffer.
        ASSERT_EQ(b->pixels.size(), row.expected->size());
        EXPECT_EQ(std::memcmp(b->pixels.data(), row.expected->data(), row.expected->size()), 0);
    }
    TempDir dir;
    writeTiff(dir / "t.tif", {TiffPage(w, h)});
    std::optional<Bitmap> t = ImageSource::open(dir / "t.tif")->createImage();
    ASSERT_TRUE(t);
    EXPECT_EQ(std::memcmp(t->pixels.data(), rgb.data(), rgb.size()), 0) << "rows in stored order, top first";
}

TEST(ImageSource, CountsFramesPagesAndAnimation) {
    TempDir dir;
    writeTiff(dir / "pages.tif", {TiffPage{}, TiffPage{}});
    const std::vector<uint8_t> png = pngBytes(bitmapOf(4, 4, 3, pattern(4, 4, 3), AlphaKind::none));
    // An acTL chunk holds two big-endian 32-bit numbers, the frame count and the number of plays,
    // where 0 plays means endless. The rest of the file stays a still PNG, so a count of 3 can
    // come only from this chunk.
    std::vector<uint8_t> actl = be32bytes(3);
    actl.insert(actl.end(), {0, 0, 0, 0});
    std::vector<uint8_t> oneFrame = be32bytes(1);
    oneFrame.insert(oneFrame.end(), {0, 0, 0, 0});
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        int count;
    };
    const Row rows[] = {
        {"APNG with three frames", withChunk(png, "acTL", actl), 3},
        {"APNG of one frame", withChunk(png, "acTL", oneFrame), 1},
        {"animated GIF", gifBytes(5, 5, 3), 3},
        {"animated WebP", animatedWebp(6, 6, 2), 2},
        {"two-page TIFF", readFile(dir / "pages.tif"), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImageSource s = sourceOf(row.bytes);
        EXPECT_EQ(s.imageCount(), row.count);
        EXPECT_TRUE(s.createImage()) << "image 0 still decodes";
    }
}

TEST(ImageSource, ReportsEveryStoredOrientation) {
    // Each format keeps the value in its own place: JPEG and WebP through their writer options,
    // PNG in an eXIf chunk, TIFF in a tag of the page and HEIF as a transform of the item.
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const Pixels rgb = pattern(8, 6, 3);
        EXPECT_EQ(sourceOf(jpegBytes(8, 6, 3, rgb, jpegOriented(o))).properties().orientation, o);
        const std::vector<uint8_t> png = pngBytes(bitmapOf(8, 6, 3, rgb, AlphaKind::none));
        EXPECT_EQ(sourceOf(withChunk(png, "eXIf", exifWithOrientation(o))).properties().orientation, o);
        EXPECT_EQ(sourceOf(webpBytes(8, 6, pattern(8, 6, 4), webpOriented(o))).properties().orientation, o);
        TempDir dir;
        writeTiff(dir / "o.tif", {TiffPage(8, 6, 3, 8, PHOTOMETRIC_RGB, o)});
        EXPECT_EQ(ImageSource::open(dir / "o.tif")->properties().orientation, o);
        const std::optional<int> heif = sourceOf(heicWithOrientation(16, 8, o)).properties().orientation;
        // Orientation 1 turns nothing, so the HEIF file may carry no transform and the reader may
        // report no value; that counts as 1 here.
        EXPECT_EQ(heif.value_or(1), o);
    }
    // AVIF irot/imir: a quarter turn counter-clockwise is EXIF 8, a left-right mirror EXIF 2.
    const Pixels rgba = pattern(8, 6, 4);
    EXPECT_EQ(sourceOf(avifBytes(8, 6, rgba, false, avifTurned(1, std::nullopt))).properties().orientation, 8);
    // Three quarter turns counter-clockwise equal one clockwise, which is EXIF 6.
    EXPECT_EQ(sourceOf(avifBytes(8, 6, rgba, false, avifTurned(3, std::nullopt))).properties().orientation, 6);
    EXPECT_EQ(sourceOf(avifBytes(8, 6, rgba, false, avifTurned(std::nullopt, 1))).properties().orientation, 2);
    // Mirror value 0 swaps top and bottom, which is EXIF 4.
    EXPECT_EQ(sourceOf(avifBytes(8, 6, rgba, false, avifTurned(std::nullopt, 0))).properties().orientation, 4);
    // Without a transform the orientation is absent, not 1, so callers must supply the default
    // themselves.
    EXPECT_EQ(sourceOf(avifBytes(8, 6, rgba, false)).properties().orientation, std::nullopt);
}

TEST(ImageSource, HeifPixelsStayInStoredOrderWhileTheOrientationIsReported) {
    // 16 × 8 stored with a quarter turn: 8 × 16 shown.
    ImageSource s = sourceOf(heicWithOrientation(16, 8, 6));
    EXPECT_EQ(s.properties().pixelWidth, 16);
    EXPECT_EQ(s.properties().pixelHeight, 8);
    // libheif applies stored turns by default when it decodes, which would give 8 × 16 here; the
    // stored 16 × 8 is required so that the reported orientation is not applied twice.
    std::optional<Bitmap> b = s.createImage();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width, 16);
    EXPECT_EQ(b->height, 8);
    // Unlike createImage, the thumbnail is turned upright. The limit of 400 exceeds the longest
    // side, 16, and nothing is scaled up, so 16 × 8 becomes exactly 8 × 16.
    std::optional<Bitmap> t = s.createThumbnail(400);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->height, 16);
}

TEST(ImageSource, NamesProfilesFromIccSrgbChunksAndCicp) {
    const Pixels rgb = pattern(8, 8, 3);
    EXPECT_EQ(sourceOf(jpegBytes(8, 8, 3, rgb, jpegTagged(displayP3Profile()))).properties().profileName, "Display P3");
    // The colour space given to the bitmap is what makes the difference: the PNG in the format
    // table above is built without one and names no profile.
    const Bitmap tagged = bitmapOf(8, 8, 3, rgb, AlphaKind::none, ColourSpace::sRGB());
    EXPECT_EQ(sourceOf(pngBytes(tagged)).properties().profileName, kSRGBProfileName);
    // There is no ICC profile in this file. The name has to be derived from the code points: 12
    // stands for the P3 primaries and 13 for the sRGB transfer curve.
    EXPECT_EQ(sourceOf(avifBytes(8, 8, pattern(8, 8, 4), false, avifCicp(12, 13, 6))).properties().profileName, "Display P3");
    EXPECT_EQ(sourceOf(webpBytes(8, 8, pattern(8, 8, 4), webpTagged(displayP3Profile()))).properties().profileName,
              "Display P3");
}

TEST(ImageSource, DeepGreyCmykAndPaletteImagesKeepTheirFacts) {
    // 16-bit PNG: native samples survive.
    Bitmap deep = Bitmap::make(3, 2, 3, 16, AlphaKind::none, ColourSpace{});
    auto* s = reinterpret_cast<uint16_t*>(deep.pixels.data());
    // 3 × 2 pixels of three components make 18 samples. The high and low bytes mostly differ, so
    // samples cut to 8 bits and widened again would not match. The last two sums pass 0xFFFF and
    // wrap in the cast: for i = 17, 0x1234 + 0xFFFF is 0x11233, stored as 0x1233.
    for (int i = 0; i < 18; ++i) s[i] = static_cast<uint16_t>(0x1234 + i * 0x0F0F);
    std::optional<Bitmap> d = sourceOf(pngBytes(deep)).createImage();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bitsPerComponent, 16);
    EXPECT_EQ(std::memcmp(d->pixels.data(), deep.pixels.data(), deep.pixels.size()), 0);

    // Palette PNG with a transparent entry: indexed over RGB, straight alpha.
    std::vector<uint8_t> pal = pngDeclaring(1, 1);
    {
        // Build a real palette image through libpng.
        TempDir dir;
        FILE* f = std::fopen((dir / "p.png").c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_PALETTE, 0, 0, 0);
        png_color colours[2] = {{255, 0, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, colours, 2);
        png_byte trans[1] = {0};
        // Only entry 0 gets a transparency value. PNG treats palette entries beyond the end of
        // tRNS as opaque, so entry 1 has alpha 255.
        png_set_tRNS(png, info, trans, 1, nullptr);
        // Writes the chunks that precede the image data, so the palette and its transparency must
        // have been set by now.
        png_write_info(png, info);
        png_byte row[2] = {0, 1};
        png_write_row(png, row);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        // Closing flushes what stdio still buffers; reading the file back before this could give a
        // truncated PNG.
        std::fclose(f);
        pal = readFile(dir / "p.png");
    }
    ImageSource ps = sourceOf(pal);
    EXPECT_EQ(ps.properties().colourModel, ColourModel::indexed);
    EXPECT_TRUE(ps.properties().hasAlpha);
    std::optional<Bitmap> p = ps.createImage();
    ASSERT_TRUE(p);
    // The colour space still says indexed although the pixels are expanded, and base tells how to
    // read them.
    EXPECT_EQ(p->colour->model, ColourModel::indexed);
    EXPECT_EQ(p->colour->base, ColourModel::rgb);
    // Index 0 is red with alpha 0 and index 1 is blue with alpha 255. The red survives under zero
    // alpha, which shows that the samples are straight and not premultiplied.
    const uint8_t expected[8] = {255, 0, 0, 0, 0, 0, 255, 255};
    EXPECT_EQ(std::memcmp(p->pixels.data(), expected, 8), 0);

    // Grey and CMYK JPEGs.
    std::optional<Bitmap> g = sourceOf(jpegBytes(8, 8, 1, pattern(8, 8, 1))).createImage();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->components, 1);
    EXPECT_EQ(g->colour->model, ColourModel::grey);
    const Pixels ink(8 * 8 * 4, 0);  // no ink at all: white paper
    ImageSource cs = sourceOf(jpegBytes(8, 8, 4, ink));
    EXPECT_EQ(cs.properties().colourModel, ColourModel::cmyk);
    std::optional<Bitmap> c = cs.createImage();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->components, 4);
    EXPECT_EQ(c->colour->model, ColourModel::cmyk);
    // JPEG is lossy, so a sample may stray slightly from 0. Had the inversion been left in, it
    // would be near 255.
    EXPECT_LE(c->pixels.data()[0], 2) << "Adobe's inverted ink is turned back into ink amounts";

    // TIFF: 16-bit and CMYK samples are read as they are.
    TempDir dir;
    writeTiff(dir / "d.tif", {TiffPage(4, 4, 3, 16)});
    writeTiff(dir / "c.tif", {TiffPage(4, 4, 4, 8, PHOTOMETRIC_SEPARATED)});
    EXPECT_EQ(ImageSource::open(dir / "d.tif")->createImage()->bitsPerComponent, 16);
    EXPECT_EQ(ImageSource::open(dir / "c.tif")->createImage()->colour->model, ColourModel::cmyk);

    // HEIC and AVIF keep their alpha.
    const Pixels rgba = pattern(16, 16, 4);
    EXPECT_TRUE(sourceOf(heicBytes(bitmapOf(16, 16, 4, rgba, AlphaKind::straight))).createImage()->hasAlpha());
    std::optional<Bitmap> a = sourceOf(avifBytes(16, 16, rgba, true)).createImage();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->components, 4);
    // Compares the alpha of the first pixel, its fourth byte, allowing a small coding error.
    EXPECT_NEAR(a->pixels.data()[3], rgba[3], 3);
}

TEST(ImageSource, HdrTransfersAreSeenInCicpChunksAndNclx) {
    const std::vector<uint8_t> png = pngBytes(bitmapOf(4, 4, 3, pattern(4, 4, 3), AlphaKind::none));
    // The four bytes are primaries 9 (BT.2020), transfer 16 (PQ), matrix 0 (plain RGB) and 1 for
    // full range.
    std::optional<Bitmap> pq = sourceOf(withChunk(png, "cICP", {9, 16, 0, 1})).createImage();
    ASSERT_TRUE(pq);
    EXPECT_TRUE(pq->colour->usesBT2100Transfer());
    // The same PNG without the chunk must not count as HDR, so the answer above rests on cICP
    // alone.
    EXPECT_FALSE(sourceOf(png).createImage()->colour->usesBT2100Transfer());
    // Transfer 18 is HLG, the other curve of BT.2100, carried here in the AVIF's own colour
    // description.
    std::optional<Bitmap> hlg = sourceOf(avifBytes(8, 8, pattern(8, 8, 4), false, avifCicp(9, 18, 9, 10)))
                                    .createImage();
    ASSERT_TRUE(hlg);
    EXPECT_TRUE(hlg->colour->usesBT2100Transfer());
    EXPECT_EQ(hlg->bitsPerComponent, 16);
}

TEST(ImageSource, HostileHeadersCostNothing) {
    // 60,000 × 60,000 declared in a 60-byte file: its size is reported, its pixels are never allocated.
    ImageSource big = sourceOf(pngDeclaring(60000, 60000));
    EXPECT_EQ(big.properties().pixelWidth, 60000);
    EXPECT_FALSE(big.createImage());
    // Beyond the longest side the system's reader opens, the size is not reported at all.
    ImageSource huge = sourceOf(pngDeclaring(300000, 10));
    EXPECT_EQ(huge.properties().pixelWidth, std::nullopt);
    EXPECT_FALSE(huge.createImage());
    // A GIF screen and a BMP header declaring the same.
    std::vector<uint8_t> gif = gifBytes(4, 4, 1);
    // Bytes 6 to 9 of a GIF are the screen's width and height, two little-endian 16-bit numbers,
    // so each becomes 65,535.
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    EXPECT_FALSE(sourceOf(gif).createImage());
    std::vector<uint8_t> bmp = bmpBytes(4, 4);
    // A BMP keeps its width from byte 18 and its height from byte 22, both little-endian. The
    // bytes 60 EA 00 read 0x00EA60, which is 60,000.
    bmp[18] = 0x60, bmp[19] = 0xEA, bmp[20] = 0, bmp[22] = 0x60, bmp[23] = 0xEA, bmp[24] = 0;
    EXPECT_FALSE(sourceOf(bmp).createImage());
}

TEST(ImageSource, TypeComesFromTheBytesNeverTheName) {
    TempDir dir;
    writeFile(dir / "photo.png", jpegBytes(8, 8, 3, pattern(8, 8, 3)));
    EXPECT_EQ(ImageSource::open(dir / "photo.png")->typeIdentifier(), "public.jpeg");
    // Starts with the letters BM, but byte 14, where a BMP gives the size of its info header, says
    // 99, which no BMP header has. The two letters alone must not be enough.
    writeFile(dir / "decoy.bmp", {'B', 'M', 'x', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0, 1, 2});
    EXPECT_FALSE(ImageSource::open(dir / "decoy.bmp"));
    writeFile(dir / "empty.png", {});
    EXPECT_FALSE(ImageSource::open(dir / "empty.png"));
    EXPECT_FALSE(ImageSource::open(dir / "missing.png"));
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    EXPECT_FALSE(ImageSource::open(dir / "pipe.png"));  // refused at once, never waited on
    // HEIF brands: a mif1 file that names HEVC is HEIC, one that names nothing is generic HEIF.
    auto ftyp = [](const char* major, const char* compat) {
        // The box is 20 bytes long: 4 for its size, 4 for its type, 4 for the major brand, 4 for
        // the minor version and 4 for a single compatible brand.
        std::vector<uint8_t> b = {0, 0, 0, 20, 'f', 't', 'y', 'p'};
        b.insert(b.end(), major, major + 4);
        b.insert(b.end(), {0, 0, 0, 0});
        b.insert(b.end(), compat, compat + 4);
        return b;
    };
    EXPECT_EQ(sniffTypeIdentifier(ftyp("mif1", "heic")), "public.heic");
    EXPECT_EQ(sniffTypeIdentifier(ftyp("mif1", "mif1")), "public.heif");
    EXPECT_EQ(sniffTypeIdentifier(ftyp("mif1", "avif")), "public.avif");
    // Video files share this container, so an ftyp box without an image brand must not be taken
    // for an image.
    EXPECT_EQ(sniffTypeIdentifier(ftyp("isom", "mp41")), std::nullopt);
}

TEST(ImageSource, DetectsJpegGainMapsByMpfAndHdrgm) {
    std::vector<uint8_t> jpeg = jpegBytes(8, 8, 3, pattern(8, 8, 3));
    // An MPF index naming two images, and the gain-map XMP namespace.
    std::vector<uint8_t> mpf = {'M', 'P', 'F', 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x01, 0xB0, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    // FF E2 is APP2. The length after it is big-endian and counts its own two bytes: 30 bytes of
    // payload give 32. The high byte is fixed at 0, so this form holds for payloads up to 253
    // bytes.
    std::vector<uint8_t> seg = {0xFF, 0xE2, 0, static_cast<uint8_t>(mpf.size() + 2)};
    seg.insert(seg.end(), mpf.begin(), mpf.end());
    std::vector<uint8_t> withMpf = jpeg;
    // Offset 2 lies just behind the two bytes of the start marker, ahead of the other segments.
    withMpf.insert(withMpf.begin() + 2, seg.begin(), seg.end());
    EXPECT_FALSE(sourceOf(withMpf).hasGainMap()) << "a second image alone is not a gain map";
    const std::string xmp = "<x:xmpmeta xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"/>";
    // The text goes behind the end of the JPEG instead of into a segment, so detection has to look
    // past the first image. The MPF index is still in place: the two signs together make a gain
    // map.
    withMpf.insert(withMpf.end(), xmp.begin(), xmp.end());
    EXPECT_TRUE(sourceOf(withMpf).hasGainMap());
}

}  // namespace
}  // namespace zendry::platform

namespace zendry::platform {
namespace {

// Every kept hostile file (fuzz finds among them) opens, counts, reads its header and decodes, or
// fails to, without harm.
TEST(ImageSource, KeptHostileFilesAreHandledSafely) {
    const std::filesystem::path folder = std::filesystem::path(ZENDRY_FIXTURES_DIR) / "hostile";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::optional<ImageSource> s = ImageSource::open(entry.path());
        // Counted before the skip below, so files that are refused on opening count as handled
        // too.
        ++seen;
        if (!s) continue;
        (void)s->imageCount();
        (void)s->properties();
        (void)s->hasGainMap();
        (void)s->createImage();
    }
    // An empty folder would let the loop pass without testing anything.
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace zendry::platform

namespace zendry::platform {
namespace {

// A JPEG much larger than its thumbnail is decoded at a reduced DCT scale, just large enough; other
// formats and small JPEGs decode in full. Either way the thumbnail looks the same.
TEST(ImageSource, JpegThumbnailsDecodeAtTheLeastScaleThatCoversThem) {
    // In each case side is the longest side asked for, and full tells whether the JPEG must be
    // decoded at its own size to reach it.
    struct Case {
        int width, height, side;
        bool full;
    };
    // At 800, half of 1600 is exactly enough, so a reduced decode serves. At 1500, even seven
    // eighths gives only 1400, so the full decode is needed. The 48 × 32 image is smaller than the
    // 64 asked for.
    for (const Case& c : {Case{1600, 1200, 64, false}, Case{1600, 1200, 1500, true}, Case{1600, 1200, 800, false},
                          Case{48, 32, 64, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.side));
        const Pixels rgb = pattern(c.width, c.height, 3);
        ImageSource jpeg = sourceOf(jpegBytes(c.width, c.height, 3, rgb));
        EXPECT_EQ(jpeg.thumbnailDecodesInFull(c.side), c.full);
        const std::optional<Bitmap> reduced = jpeg.createThumbnail(c.side);
        ASSERT_TRUE(reduced);
        // The limit never enlarges: 48 × 32 with a side of 64 stays 48 long.
        EXPECT_EQ(std::max(reduced->width, reduced->height), std::min(c.side, std::max(c.width, c.height)));
        // The same picture as scaling the full decode down.
        const std::optional<Bitmap> whole = jpeg.createImage();
        ASSERT_TRUE(whole);
        const std::optional<Bitmap> scaled = thumbnail(*whole, 1, c.side);
        ASSERT_TRUE(scaled);
        ASSERT_EQ(scaled->pixels.size(), reduced->pixels.size());
        double difference = 0;
        for (size_t i = 0; i < scaled->pixels.size(); ++i) difference += std::abs(scaled->pixels.data()[i] - reduced->pixels.data()[i]);
        // Reducing in the DCT and scaling finished pixels filter differently, so exact equality is
        // not expected; the mean difference per byte must stay below 3 of 255.
        EXPECT_LT(difference / static_cast<double>(scaled->pixels.size()), 3.0);
    }
    // The same size and side as the first case, which a JPEG decodes reduced; a PNG has no such
    // shortcut.
    EXPECT_TRUE(sourceOf(pngBytes(bitmapOf(1600, 1200, 3, pattern(1600, 1200, 3), AlphaKind::none))).thumbnailDecodesInFull(64));
}

}  // namespace
}  // namespace zendry::platform
