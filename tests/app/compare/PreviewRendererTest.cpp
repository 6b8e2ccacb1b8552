/*
 * Checks how pictures and PDF pages become the images of a comparison: probing a file, cutting
 * crops from it, rendering pages and counting them. Crops are asked for in upright coordinates, so
 * most tests compare a crop with the same region of the whole file after decoding and turning. The
 * files are written into a temporary directory by each test, and a source opens its file again
 * when a crop is wanted. The last tests take both sides of a pair together and follow a request to
 * its callback on the main thread.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "CompareFixtures.hpp"
#include "app/compare/LoupeSource.hpp"
#include "app/compare/PreviewRenderer.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/Render.hpp"

namespace zendry {
namespace {

using comparetest::TempDir;
namespace ti = testimages;

// The whole file decoded and turned upright by the renderer's own steps, as the reference.
QImage fullUpright(const std::filesystem::path& path) {
    // Decodes everything and turns it afterwards, with no cropping involved. An error in choosing
    // the region to decode therefore cannot hide in the reference as well.
    auto source = platform::ImageSource::open(path);
    auto bitmap = source->createImage();
    auto image = PreviewRenderer::rgba8(*bitmap);
    return *PreviewRenderer::oriented(*image, platform::uprightOrientation(source->properties().orientation));
}

// Compares what is shown and not how it is stored: both images are brought to one format first,
// then compared row by row over width × 4 bytes, so bytes past the end of a row never count.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), size_t(x.width()) * 4) != 0) return false;
    return true;
}

// The raw size stays as stored and only the oriented size is swapped. With orientation 6 the
// upright top left is the stored bottom left, so this crop of 100 × 50 comes from stored columns 0
// to 49 and rows 2900 to 2999.
TEST(LoupeSourceTest, ProbesAQuarterTurnedJpegAndCropsItUpright) {
    TempDir dir;
    comparetest::writeJpeg(dir / "turned.jpg", 4000, 3000, 3, ti::jpegOriented(6));
    const auto source = LoupeSource::probe(dir / "turned.jpg");
    ASSERT_TRUE(source);
    const auto& file = std::get<LoupeSource::File>(source->value);
    EXPECT_EQ(file.rawSize, (SizeD{4000, 3000}));
    EXPECT_EQ(file.orientation, 6);
    EXPECT_EQ(source->orientedSize(), (SizeD{3000, 4000}));

    const auto crop = source->crop({0, 0, 100, 50});
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->size(), QSize(100, 50));
    EXPECT_TRUE(samePixels(*crop, fullUpright(dir / "turned.jpg").copy(0, 0, 100, 50)));
}

// Valid orientations run from 1 to 8, so 0 and 9 are the nearest values outside. A file that is
// not an image gives no source in spite of its name, and neither does a missing one.
TEST(LoupeSourceTest, OrientationOutsideTheRangeOrMissingCountsAsUpright) {
    TempDir dir;
    for (int o : {0, 9}) {
        comparetest::writeJpeg(dir / "odd.jpg", 40, 30, 3, ti::jpegOriented(o));
        EXPECT_EQ(std::get<LoupeSource::File>(LoupeSource::probe(dir / "odd.jpg")->value).orientation, 1) << o;
    }
    comparetest::writeJpeg(dir / "plain.jpg", 40, 30, 3);
    EXPECT_EQ(std::get<LoupeSource::File>(LoupeSource::probe(dir / "plain.jpg")->value).orientation, 1);
    ti::writeFile(dir / "text.jpg", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    EXPECT_FALSE(LoupeSource::probe(dir / "text.jpg"));
    EXPECT_FALSE(LoupeSource::probe(dir / "missing.jpg"));
}

// Every orientation, and JPEG's iMCU and chroma boundaries: a crop is the same region of the
// upright whole, pixel for pixel. PNG, WebP and TIFF go through their own crop paths.
TEST(LoupeSourceTest, CropsEqualTheUprightWholeForEveryOrientationAndFormat) {
    TempDir dir;
    // Neither side is a multiple of 8 or 16, so the last JPEG blocks are only partly filled and
    // the crops in the corner run into them.
    const int w = 203, h = 141;
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const auto path = dir / ("o" + std::to_string(o) + ".jpg");
        comparetest::writeJpeg(path, w, h, 3, ti::jpegOriented(o));
        const auto source = LoupeSource::probe(path);
        ASSERT_TRUE(source);
        const QImage whole = fullUpright(path);
        ASSERT_EQ(QSizeF(whole.size()), QSizeF(source->orientedSize().width, source->orientedSize().height));
        // One region at the origin, one that starts off the block grid, and one that ends at the
        // last pixel. The last is taken from the upright size, which is 141 × 203 for orientations
        // 5 to 8.
        for (RectD r : {RectD{0, 0, 30, 20}, RectD{17, 9, 61, 45}, RectD{double(whole.width() - 23), double(whole.height() - 19), 23, 19}}) {
            const auto crop = source->crop(r);
            ASSERT_TRUE(crop);
            EXPECT_TRUE(samePixels(*crop, whole.copy(int(r.x), int(r.y), int(r.width), int(r.height))))
                << r.x << "," << r.y;
        }
    }
    const ti::Pixels rgba = ti::pattern(w, h, 4);
    ti::writeFile(dir / "a.png", ti::pngBytes(ti::bitmapOf(w, h, 4, rgba, platform::AlphaKind::straight)));
    ti::writeFile(dir / "a.webp", ti::webpBytes(w, h, rgba, ti::webpOriented(3)));
    // A progressive JPEG and an interlaced PNG, as the web often has them, made by the staged tools.
    const std::string tools = ZENDRY_STAGE_LIBEXEC;
    // Both tools read files written earlier in this test, o6.jpg and a.png, so these calls have to
    // stay below those writes. The quotes keep a path with spaces in one piece.
    ASSERT_EQ(std::system(("'" + tools + "/jpegtran' -progressive -outfile '" + (dir / "p.jpg").string() + "' '" +
                           (dir / "o6.jpg").string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("'" + tools + "/oxipng' -q -i 1 --out '" + (dir / "i.png").string() + "' '" +
                           (dir / "a.png").string() + "'").c_str()), 0);
    for (const char* name : {"a.png", "a.webp", "p.jpg", "i.png"}) {
        SCOPED_TRACE(name);
        const auto source = LoupeSource::probe(dir / name);
        ASSERT_TRUE(source);
        const QImage whole = fullUpright(dir / name);
        // The region ends at x 110 and y 83, which lies inside the picture whether it stands 203 ×
        // 141 or 141 × 203.
        const auto crop = source->crop({40, 33, 70, 50});
        ASSERT_TRUE(crop);
        EXPECT_TRUE(samePixels(*crop, whole.copy(40, 33, 70, 50)));
    }
}

// Grey and CMYK are converted, so those crops must say sRGB. An RGB file with a profile keeps its
// values, so the profile has to come along unchanged, byte for byte, or the colours would be shown
// wrongly.
TEST(LoupeSourceTest, GreyAndCmykCropsAreSrgbWhileDisplayP3KeepsItsProfile) {
    TempDir dir;
    comparetest::writeJpeg(dir / "grey.jpg", 64, 48, 1);
    comparetest::writeJpeg(dir / "cmyk.jpg", 64, 48, 4);
    const std::vector<uint8_t> p3 = ti::displayP3Profile();
    comparetest::writeJpeg(dir / "p3.jpg", 64, 48, 3, ti::jpegTagged(p3));
    for (const char* name : {"grey.jpg", "cmyk.jpg"}) {
        const auto crop = LoupeSource::probe(dir / name)->crop({0, 0, 64, 48});
        ASSERT_TRUE(crop) << name;
        EXPECT_EQ(crop->format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(crop->colorSpace(), QColorSpace(QColorSpace::SRgb)) << name;
    }
    const QImage grey = *LoupeSource::probe(dir / "grey.jpg")->crop({10, 10, 1, 1});
    EXPECT_EQ(qRed(grey.pixel(0, 0)), qGreen(grey.pixel(0, 0)));
    const auto crop = LoupeSource::probe(dir / "p3.jpg")->crop({0, 0, 64, 48});
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->colorSpace().iccProfile(), QByteArray(reinterpret_cast<const char*>(p3.data()), qsizetype(p3.size())));
}

// The quick layout of the common crops gives the image layer's own conversion, byte for byte.
TEST(PreviewRendererTest, Rgba8MatchesTheImageLayersConversion) {
    // Three components carry no alpha and four carry straight alpha, which has to be premultiplied
    // on the way.
    for (int comps : {3, 4}) {
        const ti::Pixels px = ti::pattern(37, 23, comps, 7);
        const platform::Bitmap b =
            ti::bitmapOf(37, 23, comps, px, comps == 4 ? platform::AlphaKind::straight : platform::AlphaKind::none);
        const auto image = PreviewRenderer::rgba8(b);
        ASSERT_TRUE(image);
        const auto reference = platform::convertPixels(b, {4, platform::AlphaKind::premultiplied, 8}, nullptr);
        ASSERT_TRUE(reference);
        // The reference has no gaps between rows, so row y starts at y × 37 × 4, for row 2 at byte
        // 296. The image is read through its scan lines, which need not be packed like that.
        for (int y = 0; y < 23; ++y)
            EXPECT_EQ(std::memcmp(image->constScanLine(y), reference->data() + size_t(y) * 37 * 4, 37 * 4), 0) << comps << " " << y;
    }
}

// The declared size is 400 million pixels. Probing still succeeds and reports a source; the limit
// applies when a crop is asked for, so callers must be ready for a source that gives none.
TEST(LoupeSourceTest, AFileAboveTheCeilingGivesNoCrop) {
    TempDir dir;
    ti::writeFile(dir / "huge.png", ti::pngDeclaring(20000, 20000));
    const auto source = LoupeSource::probe(dir / "huge.png");
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->crop({0, 0, 100, 100}));
}

// Only the part inside the image is returned: 100 × 100 from (150, 50) in an image of 200 × 100
// leaves 50 × 50. A region wholly outside gives nothing, not an empty image.
TEST(LoupeSourceTest, RenderedCropsAreCutOutAndNothingOutsideTheImage) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    const LoupeSource source{LoupeSource::Rendered{image}};
    EXPECT_EQ(source.orientedSize(), (SizeD{200, 100}));
    EXPECT_EQ(source.crop({150, 50, 100, 100})->size(), QSize(50, 50));
    EXPECT_FALSE(source.crop({300, 0, 10, 10}));
}

TEST(PreviewRendererTest, PageSizesFollowRotationAndTheLongEdge) {
    TempDir dir;
    comparetest::writePdf(dir / "letter.pdf", {{612, 792}});
    comparetest::writePdf(dir / "a4.pdf", {{595.28, 841.89}});
    comparetest::writePdf(dir / "square.pdf", {{100, 100}});
    ASSERT_TRUE(comparetest::rotatePdf(dir / "letter.pdf", dir / "letter90.pdf", "+90"));
    ASSERT_TRUE(comparetest::rotatePdf(dir / "letter.pdf", dir / "letter270.pdf", "+270"));
    ASSERT_TRUE(comparetest::rotatePdf(dir / "letter.pdf", dir / "letter180.pdf", "+180"));
    struct Case {
        const char* file;
        SizeD pixels;
    };
    for (const Case& c : {Case{"letter.pdf", {1854, 2400}}, Case{"a4.pdf", {1696, 2400}}, Case{"square.pdf", {2400, 2400}},
                          Case{"letter90.pdf", {2400, 1854}}, Case{"letter270.pdf", {2400, 1854}},
                          Case{"letter180.pdf", {1854, 2400}}}) {
        const auto size = PreviewRenderer::pdfPageSize(dir / c.file, 0, 2400);
        ASSERT_TRUE(size) << c.file;
        EXPECT_EQ(*size, c.pixels) << c.file;
    }
    // Pages count from 0, so index 1 is already past the end of a file with one page.
    EXPECT_FALSE(PreviewRenderer::pdfPageSize(dir / "letter.pdf", 1, 2400));
}

// The page is fitted into the box with its shape kept: a square in 500 × 300 becomes 300 × 300. A
// larger box does not help past 2400, the long edge of the full size.
TEST(PreviewRendererTest, FittedRendersNeverExceedTheLongEdgeAndShowThePageUpright) {
    TempDir dir;
    comparetest::writePdf(dir / "square.pdf", {{100, 100}});
    comparetest::writePdf(dir / "letter.pdf", {{612, 792}});
    ASSERT_TRUE(comparetest::rotatePdf(dir / "letter.pdf", dir / "letter90.pdf"));
    const auto small = PreviewRenderer::renderPdfPage(dir / "square.pdf", 0, SizeD{500, 300});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(300, 300));
    const auto large = PreviewRenderer::renderPdfPage(dir / "square.pdf", 0, SizeD{5000, 4000});
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), QSize(2400, 2400));
    // The black quarter stands at the top left; turned a quarter clockwise, at the top right.
    EXPECT_EQ(small->pixel(20, 20), qRgb(0, 0, 0));
    EXPECT_EQ(small->pixel(280, 280), qRgb(255, 255, 255));
    const auto turned = PreviewRenderer::renderPdfPage(dir / "letter90.pdf", 0, SizeD{1200, 1000});
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), QSize(1200, 927));  // k = min(1200 / 2400, 1000 / 1854, 1)
    EXPECT_EQ(turned->pixel(1190, 10), qRgb(0, 0, 0));
    EXPECT_EQ(turned->pixel(10, 10), qRgb(255, 255, 255));
}

// The rectangle is in pixels of the full 2400 × 2400 page. The black square ends at 1200 there,
// which is x 100 in a part that starts at 1100.
TEST(PreviewRendererTest, PartsOfAPageComeFromTheirPlaceAtTheFullSize) {
    TempDir dir;
    comparetest::writePdf(dir / "square.pdf", {{100, 100}});
    const SizeD full{2400, 2400};
    const auto black = PreviewRenderer::renderPdfPage(dir / "square.pdf", 0, RectD{1100, 0, 200, 50}, full);
    ASSERT_TRUE(black);
    EXPECT_EQ(black->size(), QSize(200, 50));
    EXPECT_EQ(black->pixel(50, 25), qRgb(0, 0, 0));     // x 1150: inside the black half
    EXPECT_EQ(black->pixel(150, 25), qRgb(255, 255, 255));  // x 1250: past it
    const LoupeSource page{LoupeSource::PdfPage{dir / "square.pdf", 0, full}};
    EXPECT_EQ(page.crop({2300, 2300, 100, 100})->pixel(50, 50), qRgb(255, 255, 255));
    // A part without width gives nothing, and so does a page the file does not have.
    EXPECT_FALSE(PreviewRenderer::renderPdfPage(dir / "square.pdf", 0, RectD{10, 10, 0, 40}, full));
    EXPECT_FALSE(PreviewRenderer::renderPdfPage(dir / "square.pdf", 1, RectD{0, 0, 10, 10}, full));
}

// Pages are compared side by side, so only those that every file has count: 5 and 3 give 3. One
// unreadable file makes the result 0 whatever the others hold, and an empty list gives 0 too.
TEST(PreviewRendererTest, PageCountIsTheFewestAndZeroWhenAnyFails) {
    TempDir dir;
    comparetest::writePdf(dir / "five.pdf", std::vector<comparetest::PageSpec>(5));
    comparetest::writePdf(dir / "three.pdf", std::vector<comparetest::PageSpec>(3));
    ti::writeFile(dir / "broken.pdf", {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 'x'});
    EXPECT_EQ(PreviewRenderer::pdfPageCount({dir / "five.pdf", dir / "three.pdf"}), 3);
    EXPECT_EQ(PreviewRenderer::pdfPageCount({dir / "five.pdf", dir / "broken.pdf"}), 0);
    EXPECT_EQ(PreviewRenderer::pdfPageCount({dir / "five.pdf", dir / "missing.pdf"}), 0);
    EXPECT_EQ(PreviewRenderer::pdfPageCount({}), 0);
}

// The previews stay empty, because crops are cut from the two sources alone.
ComparisonPair imagePair(const std::filesystem::path& original, const std::filesystem::path& copy) {
    ComparisonPair pair;
    pair.originalSource = *LoupeSource::probe(original);
    pair.compressedSource = *LoupeSource::probe(copy);
    return pair;
}

// The rectangle is given in the original's pixels and scaled for the other side: at half size, 120
// × 80 from (100, 50) becomes 60 × 40 from (50, 25).
TEST(PreviewRendererTest, CropsComeInPairsMappedToEachSidesSizeOrNotAtAll) {
    TempDir dir;
    comparetest::writeJpeg(dir / "original.jpg", 400, 300, 3);
    comparetest::writeJpeg(dir / "half.jpg", 200, 150, 3);
    const ComparisonPair pair = imagePair(dir / "original.jpg", dir / "half.jpg");
    const auto both = PreviewRenderer::crops(pair, {100, 50, 120, 80}, makeCancelFlag());
    ASSERT_TRUE(both);
    EXPECT_EQ(both->original.size(), QSize(120, 80));
    EXPECT_EQ(both->compressed.size(), QSize(60, 40));

    // A flag that is already set yields nothing, even though both files could be read.
    CancelFlag cancelled = makeCancelFlag();
    cancelled->store(true);
    EXPECT_FALSE(PreviewRenderer::crops(pair, {0, 0, 10, 10}, cancelled));
    // The source was probed while the file was there, but the crop has to open it again. With one
    // side gone the other is not returned either, so a caller never gets half a pair.
    std::filesystem::remove(dir / "half.jpg");
    EXPECT_FALSE(PreviewRenderer::crops(pair, {0, 0, 10, 10}, makeCancelFlag()));
}

// The callbacks write to local variables by reference, so the test must not return while one that
// can still run is waiting.
TEST(PreviewRendererTest, RequestsRunOffTheMainThreadAndReturnToIt) {
    TempDir dir;
    comparetest::writeJpeg(dir / "a.jpg", 300, 200, 3);
    const ComparisonPair pair = imagePair(dir / "a.jpg", dir / "a.jpg");
    std::optional<CropPair> got;
    bool delivered = false;
    bool onMain = false;
    PreviewRenderer::shared().requestCrops(pair, {0, 0, 50, 50}, makeCancelFlag(), [&](std::optional<CropPair> r) {
        got = std::move(r);
        delivered = true;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // A request whose flag is set before it is delivered never reaches its callback.
    bool lateCalled = false;
    CancelFlag late = makeCancelFlag();
    PreviewRenderer::shared().requestCrops(pair, {0, 0, 50, 50}, late, [&](std::optional<CropPair>) { lateCalled = true; });
    // The result comes back through this thread's event loop, which has not run since the request.
    // However quickly the crop is made, the flag is therefore set before delivery.
    late->store(true);
    QElapsedTimer clock;
    clock.start();
    while (!delivered && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // A few more turns of the event loop after the first result give the cancelled request its
    // chance to arrive. Without them the last check could pass just because nothing had been
    // delivered yet.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->original.size(), QSize(50, 50));
    EXPECT_FALSE(lateCalled);
}

}  // namespace
}  // namespace zendry
