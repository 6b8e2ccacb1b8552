/*
 * Checks what the preview shows for a job and how its picture is compared and zoomed.
 * PreviewChoices turns a job, an optional pick and a language into the offered copies, the one on
 * show and the save name; InspectorMetrics turns sizes and formats into table rows.
 * PreviewComparison holds the divider, the page and an optional Loupe, and its methods return
 * changed values, so calls can be chained. The Loupe works in image pixels and keeps its origin
 * within bounds.
 */
#include "core/presentation/InspectorMetrics.hpp"
#include "core/presentation/PreviewChoices.hpp"
#include "core/presentation/PreviewComparison.hpp"
#include "core/scratch/ScratchBudget.hpp"
#include "core/sentences/ErrorFallback.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;
const auto en = Language::english;
const auto es = Language::spanish;

WorkerResult ready(const std::string& artifact, int64_t original, int64_t bytes, std::string message = "") {
    return WorkerResult::make(Outcome::ready, std::move(message), original, bytes, artifact);
}

Job finished(const std::string& source, const std::string& artifact, int64_t original, int64_t bytes) {
    Job j(Uuid::random(), "/p/" + source);
    j.state = JobState::ready;
    j.scratch = "/s/main";
    j.response = ready(artifact, original, bytes, "Zendry quality · original preserved");
    return j;
}

AlternativeState doneAs(const std::string& artifact, int64_t original, int64_t bytes) {
    // Candidate::make's result is dereferenced directly, so the folder and result passed here must
    // form a valid candidate.
    return AlternativeState::done(*Candidate::make(fs::path("/s/alt"), ready(artifact, original, bytes)));
}

TEST(PreviewChoices, AJobWithoutACopy) {
    Job running(Uuid::random(), "/p/a.png");
    running.state = JobState::running;
    const auto c = PreviewChoices::make(running, std::nullopt, en);
    EXPECT_TRUE(c.choices.empty());
    EXPECT_FALSE(c.showing);
    EXPECT_FALSE(c.offersACopy());
    EXPECT_EQ(c.saveTitle, "Save");

    Job unchanged(Uuid::random(), "/p/a.png");
    unchanged.state = JobState::unchanged;
    auto u = PreviewChoices::make(unchanged, std::nullopt, en);
    ASSERT_EQ(u.choices.size(), 2u);  // the main entry, then the WebP offer
    EXPECT_EQ(u.choices[0], (PreviewChoices::Choice{PreviewSlot::result(), "Zendry", "No smaller copy", false, std::nullopt, false}));
    EXPECT_EQ(u.choices[1].sizeLabel, "Click to try");
    EXPECT_TRUE(u.choices[1].isRequestable);
    EXPECT_FALSE(u.offersACopy());
    // A finished alternative is enough to offer a copy, even though the job itself kept its
    // original.
    unchanged.alternatives[Alternative::webp] = doneAs("result.webp", 0, 10);
    EXPECT_TRUE(PreviewChoices::make(unchanged, std::nullopt, en).offersACopy());
}

TEST(PreviewChoices, HEICCopiesAreShownOnlyWhenPicked) {
    Job j = finished("a.heic", "result.heic", 1000, 900);
    j.alternatives[Alternative::jpeg] = doneAs("result.jpg", 1000, 800);
    auto c = PreviewChoices::make(j, std::nullopt, en);
    // Without a pick the JPEG copy is shown, although the job's own HEIC copy is also there. Once
    // the JPEG is gone nothing is shown by default, rather than falling back to the HEIC.
    EXPECT_EQ(c.showing, PreviewSlot::of(Alternative::jpeg));
    // The save name joins the source's stem, a suffix and the extension of the copy on show:
    // a.heic shown as result.jpg gives a-zendry.jpg.
    EXPECT_EQ(c.savesAs, std::optional<std::string>("a-zendry.jpg"));
    EXPECT_EQ(c.showingTitle(), std::optional<std::string>("As JPEG"));
    EXPECT_EQ(PreviewChoices::make(j, PreviewSlot::result(), en).showing, PreviewSlot::result());
    j.alternatives.clear();
    EXPECT_EQ(PreviewChoices::make(j, std::nullopt, en).showing, std::nullopt);
    // The never-asked JPEG offer shows its reason with a capital letter.
    EXPECT_EQ(PreviewChoices::make(j, std::nullopt, en).choices[1].sizeLabel, "Opens everywhere · click to try");
    EXPECT_EQ(PreviewChoices::notRequested(Alternative::jpeg, es), "Se abre en cualquier lugar · haz clic para probar");
}

TEST(PreviewChoices, WebPOffersSavingsAndStates) {
    Job j = finished("a.png", "result.png", 1000, 800);  // 80 %: a lossless result offers WebP
    j.response->pngRoute = PNGRoute::lossless;
    j.alternatives[Alternative::webp] = doneAs("result.webp", 1000, 800);
    EXPECT_EQ(PreviewChoices::make(j, std::nullopt, en).choices.size(), 1u);  // not smaller: left out
    // The WebP copy has to beat the main copy's 800 bytes, not just the original's 1000. One byte
    // less is enough to list it. Its saving is measured against the original: 201 of 1000 is 20.1
    // %, cut to 20 %.
    j.alternatives[Alternative::webp] = doneAs("result.webp", 1000, 799);
    auto c = PreviewChoices::make(j, PreviewSlot::of(Alternative::webp), en);
    ASSERT_EQ(c.choices.size(), 2u);
    EXPECT_TRUE(c.choices[1].isSelectable);
    EXPECT_EQ(c.choices[1].saving, std::optional<std::string>("\u221220%"));
    EXPECT_EQ(c.showing, PreviewSlot::of(Alternative::webp));
    EXPECT_EQ(c.note, std::nullopt);  // the WebP copy's result has no message
    EXPECT_EQ(PreviewChoices::make(j, std::nullopt, en).note,
              std::optional<std::string>("Zendry quality · original preserved"));

    // The failure's text decides whether the entry can be asked for again: the budget's own
    // message allows another try, a damaged file does not.
    j.alternatives[Alternative::webp] = AlternativeState::failed(ScratchBudget::notMadeYet);
    EXPECT_TRUE(PreviewChoices::make(j, std::nullopt, en).choices[1].isRequestable);
    j.alternatives[Alternative::webp] = AlternativeState::failed("The file is damaged.");
    EXPECT_FALSE(PreviewChoices::make(j, std::nullopt, en).choices[1].isRequestable);
    j.alternatives[Alternative::webp] = AlternativeState::queued();
    EXPECT_EQ(PreviewChoices::make(j, std::nullopt, es).choices[1].sizeLabel, "En espera");
    j.alternatives[Alternative::webp] = AlternativeState::running();
    EXPECT_EQ(PreviewChoices::make(j, std::nullopt, en).choices[1].sizeLabel, "Making it…");

    EXPECT_EQ(PreviewChoices::savingText(991, 1000, en), std::nullopt);  // 0.9 % truncates to 0
    EXPECT_EQ(PreviewChoices::savingText(990, 1000, en), std::optional<std::string>("\u22121%"));
    // A zero original must give no text, since the share would otherwise divide by zero.
    EXPECT_EQ(PreviewChoices::savingText(0, 0, en), std::nullopt);
    EXPECT_EQ(savehint::one(std::nullopt, es), "Guarda una copia junto al original. No se reemplaza nada.");
}

TEST(InspectorMetrics, Rows) {
    using Tone = InspectorMetrics::Row::Tone;
    auto m = InspectorMetrics::make(1000, "As WebP", 400, "a.png", "WEBP", std::pair<int64_t, int64_t>{640, 480}, std::nullopt, en);
    // Three size rows come first, then format and pixels. The missing page count adds no row.
    ASSERT_EQ(m.rows.size(), 5u);
    EXPECT_EQ(m.rows[2].tone, Tone::saving);
    EXPECT_EQ(m.rows[3].value, "PNG \u2192 WebP");
    EXPECT_EQ(m.rows[4].value, "640 \u00D7 480");
    struct Case {
        const char* source;
        const char* extension;
        std::optional<std::string> format;
    };
    // An arrow appears only when both formats are named and differ. A source without an extension
    // shows the result's format alone, and so does a PNG turned into a PDF. For mp4 there is no
    // format row at all.
    const Case cases[] = {{"a.png", "png", "PNG"}, {"a.gif", "png", "GIF \u2192 PNG"}, {"noext", "jpg", "JPEG"},
                          {"a.mp4", "mp4", std::nullopt}, {"a.png", "pdf", "PDF"}};
    for (const auto& c : cases) {
        auto rows = InspectorMetrics::make(1000, "Zendry", 1000, c.source, c.extension, std::nullopt, 1, en).rows;
        EXPECT_EQ(rows[2].tone, Tone::muted);
        EXPECT_EQ(rows[2].value, "Not smaller");
        std::optional<std::string> format;
        // The page count passed above is 1. The mp4 case ends at three rows, which shows that a
        // single page adds no row of its own.
        if (rows.size() > 3) format = rows[3].value;
        EXPECT_EQ(format, c.format) << c.source;
    }
    auto pdf = InspectorMetrics::make(1000, "Zendry", 10, "a.pdf", "pdf", std::pair<int64_t, int64_t>{0, 100}, 2, es);
    EXPECT_EQ(pdf.rows.back().label, "Páginas");
    EXPECT_EQ(pdf.rows.back().value, "2");
    EXPECT_EQ(pdf.rows.size(), 5u);  // no pixels row for 0 × 100
}

TEST(PreviewComparison, DividerPagesAndCaption) {
    // With no width yet there is nothing to divide by, so the divider sits in the middle.
    // Positions outside the view are held to its edges.
    EXPECT_EQ(PreviewComparison::fractionFor(50, 0), 0.5);
    EXPECT_EQ(PreviewComparison::fractionFor(-10, 100), 0);
    EXPECT_EQ(PreviewComparison::fractionFor(150, 100), 1);
    const auto base = PreviewComparison::make(0.5, false, {});
    // Without zoom a press anywhere moves the divider, even 50 away from it. When zoomed, presses
    // must also be able to pan, so only those within 14 count: 64 is 14 from the divider at 50,
    // and 64.5 is too far.
    EXPECT_TRUE(base.grabsDivider(0, 100));
    const auto zoomed = base.zoomed(Loupe::make({100, 100}, {50, 50}, {0, 0}));
    EXPECT_TRUE(zoomed.grabsDivider(64, 100));
    EXPECT_FALSE(zoomed.grabsDivider(64.5, 100));
    // A page count of 0 becomes 1 and the index is held within it, so a stepper has a valid page
    // to point at. The label adds 1 to the zero-based index.
    EXPECT_EQ(PageStepper::make(7, 0), (PageStepper{0, 1}));
    EXPECT_EQ(PageStepper::make(-3, 5).index, 0);
    EXPECT_EQ(PageStepper::make(3, 5).stepped(10).index, 4);
    EXPECT_EQ(PageStepper::make(3, 5).stepped(-10).index, 0);
    EXPECT_EQ(PageStepper::make(2, 12).label(), "3 / 12");
    // Changing this flag drops both the zoom and the page position, because they belonged to what
    // was shown before.
    const auto pdf = zoomed.counting(5).turning(2).showing(true);
    EXPECT_EQ(pdf.pages, PageStepper{});
    EXPECT_FALSE(pdf.loupe);
    EXPECT_EQ(pdf.showing(true), pdf);
    EXPECT_EQ(pdf.counting(3).caption(en),
              "Drag the divider to compare. Double-click to zoom. Use ◀ ▶ or the arrow keys to turn pages.");
    EXPECT_EQ(base.nudged(-PreviewComparison::dividerStep).fraction, 0.45);
}

TEST(Loupe, NormalisingAndGeometry) {
    // An image smaller than the viewport is centred and the requested origin ignored: (100 − 151)
    // / 2 is −25.5, and the half rounds up to −25. Otherwise the origin is held between 0 and
    // image minus viewport, here 50.
    EXPECT_EQ(Loupe::make({100, 100}, {151, 151}, {7, 9}).origin, (PointD{-25, -25}));
    EXPECT_EQ(Loupe::make({100, 100}, {50, 50}, {60, -5}).origin, (PointD{50, 0}));
    EXPECT_EQ(Loupe::make({100, 100}, {50, 50}, {10.5, 0}).origin.x, 11);
    const auto tiny = Loupe::make({0.4, 0.4}, {0, 0}, {0, 0});
    EXPECT_EQ(tiny.imageSize, (SizeD{1, 1}));
    EXPECT_EQ(tiny.viewport, (SizeD{1, 1}));
    // The decoded area is the viewport plus one viewport on each side, clipped to the image.
    // Horizontally that is 100 − 200 to 300 + 200, clipped to 0 to 500. The margin lets small pans
    // reuse the decoded pixels.
    EXPECT_EQ(Loupe::make({1000, 1000}, {200, 100}, {100, 100}).decodeRect(), (RectD{0, 0, 500, 300}));
    EXPECT_EQ(Loupe::make({1000, 1000}, {200, 100}, {700, 850}).decodeRect(), (RectD{500, 750, 500, 250}));
    const auto l = Loupe::make({1000, 1000}, {200, 100}, {100, 100});
    EXPECT_TRUE(l.needsDecode(std::nullopt));
    EXPECT_FALSE(l.needsDecode(l.decodeRect()));
    EXPECT_EQ(l.placement({0, 0, 500, 300}), (PointD{-100, -100}));
    // Dragging the picture right reveals what lies to its left, so the drag is subtracted: 100 −
    // 30 = 70 and 100 + 20 = 120.
    EXPECT_EQ(l.panned({30, -20}).origin, (PointD{70, 120}));
    // Zooming keeps the pressed pixel under the pointer.
    const auto z = Loupe::zooming({50, 40}, {100, 80}, {1000, 800});
    // The pointer is halfway across the fitted image, at pixel (500, 400). Subtracting its place
    // in the view, (50, 40), gives the origin.
    EXPECT_EQ(z.origin, (PointD{450, 360}));
    EXPECT_EQ(Loupe::rect({10, 10, 20, 20}, {100, 100}, {100, 100}), (RectD{10, 10, 20, 20}));
    // A source size with a zero side cannot be scaled from, so the rectangle comes back unchanged.
    EXPECT_EQ(Loupe::rect({10, 10, 20, 20}, {0, 100}, {50, 50}), (RectD{10, 10, 20, 20}));
    EXPECT_EQ(Loupe::rect({10, 10, 20, 20}, {100, 100}, {50, 50}), (RectD{5, 5, 10, 10}));
    // Orientation 6 is a quarter turn and swaps the sides; orientation 3 is a half turn and keeps
    // them.
    EXPECT_EQ(Loupe::orientedSize({4000, 3000}, 6), (SizeD{3000, 4000}));
    EXPECT_EQ(Loupe::orientedSize({4000, 3000}, 3), (SizeD{4000, 3000}));
    // Orientation 6 stores the upright image turned: the upright top-left corner is the stored bottom-left.
    EXPECT_EQ(Loupe::rawRect({0, 0, 10, 20}, 6, {400, 300}), (RectD{0, 290, 20, 10}));
    EXPECT_EQ(Loupe::rawRect({0, 0, 10, 20}, 1, {400, 300}), (RectD{0, 0, 10, 20}));
    // A half turn mirrors both axes within the stored size: 400 − 0 − 10 = 390 and 300 − 0 − 20 =
    // 280.
    EXPECT_EQ(Loupe::rawRect({0, 0, 10, 20}, 3, {400, 300}), (RectD{390, 280, 10, 20}));
}

}  // namespace
}  // namespace zendry
