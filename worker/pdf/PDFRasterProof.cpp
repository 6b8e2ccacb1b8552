/*
 * Judges whether a rewritten PDF may stand in for its source. documentFacts compares page count,
 * rotations, boxes, annotations and each page's text, and its Drawing argument decides whether
 * small page drawings are compared as well. rasterProof adds the fine-detail pass for lossy
 * candidates, and fineDetailPass is bounded by the run's DetailBudget. Pages are spread over
 * threads that open their own documents, while a WeightedGate limits the work in flight by image
 * pixels. What is learned of the source's pages stays in its provenPages, so later candidates
 * reuse it.
 */
#include "worker/pdf/PDFRasterProof.hpp"

#include "core/imaging/FineDetail.hpp"
#include "core/imaging/RasterResolution.hpp"
#include "base/ZendryError.hpp"
#include "core/pdf/PDFPagePixels.hpp"
#include "core/pdf/WeightedGate.hpp"
#include "core/video/NumberText.hpp"
#include "platform/dispatch/ParallelLoop.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/pdf/PdfContentScanner.hpp"
#include "platform/pdf/PdfPageDrawing.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace zendry::pdfroute {

namespace fs = std::filesystem;
using platform::PdfBox;

namespace {

// The size both pages are drawn to for the whole-page comparison; digests kept in ProvenPage are
// only comparable while these two stay constant.
constexpr int kProofWidth = 612;
constexpr int kProofHeight = 792;
// Mean difference per byte, on the 0 to 255 scale, that a lossy drawing must stay below.
constexpr double kLossyMeanLimit = 8.0;
constexpr int kPreviewSide = 2400;
constexpr double kDetailResolution = 300;
// Fine detail is measured in squares of this side, so bands and measured heights are multiples of
// it.
constexpr int kTile = 32;
constexpr int64_t kBandPixels = 5'000'000;
// kBandPixels / kTile: at this width one row of tiles already fills a band.
constexpr int64_t kWidestBanded = 156'250;
// Counted from the budget's start, not from the start of the pass, so earlier stages use it up
// too.
constexpr double kLatestBandSeconds = 75;
// Weight of a page whose image pixels are not known.
constexpr int64_t kUnknownPageWeight = 40'000'000;
// Threads of one proof at most, and no more than the machine has cores.
constexpr int kProofThreads = 8;

std::string boxText(const PdfBox& box) {
    return numbertext::fixed(box.x, 3) + " " + numbertext::fixed(box.y, 3) + " " + numbertext::fixed(box.width, 3) +
           " " + numbertext::fixed(box.height, 3);
}

bool sameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return a == b; }

// The limit itself fails: differences of 10, 10, 6 and 6 sum to 32, a mean of 8, which is
// rejected. Buffers of unequal size, or empty ones, never match, which also keeps the division
// from zero.
bool closeEnough(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += static_cast<uint64_t>(std::abs(int(a[i]) - int(b[i])));
    return static_cast<double>(sum) / static_cast<double>(a.size()) < kLossyMeanLimit;
}

// The crop box's size in points with /Rotate applied, as poppler draws the page.
std::optional<platform::PageSize> drawnSize(const platform::PopplerDocument& document, int index) {
    const auto page = document.page(index);
    if (!page) return std::nullopt;
    const auto size = page->size();
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
    return size;
}

// Room left in the run's detail budget for one more band.
bool bandMayStart(const DetailBudget& budget) {
    // Time of the pass still running is not yet in spent, so it is added here: with 20 seconds
    // allowed, 12 spent and a pass begun 9 seconds ago, the total is 21 and no band starts. A band
    // already being drawn is not interrupted.
    const auto now = DetailBudget::Clock::now();
    const double age = std::chrono::duration<double>(now - budget.started).count();
    double spent = budget.spent;
    if (budget.begun) spent += std::chrono::duration<double>(now - *budget.begun).count();
    return spent < budget.allowed && age < kLatestBandSeconds && age < budget.deadline;
}

// One page of the pass, with documents of its own thread.
bool pageKeepsDetail(const DetailBudget& budget, const fs::path& sourceFile, const fs::path& candidateFile, int index) {
    const auto source = platform::PopplerDocument::open(sourceFile);
    const auto candidate = platform::PopplerDocument::open(candidateFile);
    if (!source || !candidate) return false;
    // Stays at the full resolution when the page's content cannot be read, so the page is judged
    // at the strictest setting instead of being skipped.
    double resolution = kDetailResolution;
    try {
        resolution = RasterResolution::sharpest(platform::PdfContentDocument::open(sourceFile).page(index), kDetailResolution);
    } catch (const ZendryError&) {
    }
    // No resolution to measure at means no image detail to lose, so the page passes without being
    // drawn.
    if (resolution <= 0) return true;
    const auto size = drawnSize(*source, index);
    if (!size) return false;
    const double scale = resolution / 72;
    const double wide = std::trunc(size->width * scale);
    const double high = std::trunc(size->height * scale);
    // Checked while still doubles, because converting an out-of-range double to an integer is
    // undefined. The upper bound also keeps both sizes within the int that drawBand is given. A
    // page smaller than one tile counts as lost.
    if (wide < kTile || high < kTile || wide > 1e9 || high > 1e9) return false;
    const int64_t width = static_cast<int64_t>(wide);
    const int64_t height = static_cast<int64_t>(high);
    // The most whole tile rows that fit in kBandPixels, and at least one. For a width of 2550:
    // 5,000,000 / 2550 = 1960, which rounds down to 61 tiles, or 1952 rows.
    const int64_t band = width > kWidestBanded ? kTile : std::max<int64_t>(kBandPixels / width / kTile * kTile, kTile);
    // Rows below the last whole tile are left out: a height of 3300 is measured to 3296, so with
    // bands of 1952 the second and last one has 1344 rows.
    const int64_t measured = height / kTile * kTile;

    finedetail::Measure before(width / kTile, {}, {});
    finedetail::Measure kept(width / kTile, {}, {});
    for (int64_t top = 0; top < measured; top += band) {
        // Running out of time gives the same false as lost detail; rasterProof tells the two apart
        // by asking the budget afterwards.
        if (!bandMayStart(budget)) return false;
        const int rows = static_cast<int>(std::min(band, measured - top));
        const auto a = platform::drawBand(*source, index, scale, static_cast<int>(width), static_cast<int>(top), rows);
        const auto b = platform::drawBand(*candidate, index, scale, static_cast<int>(width), static_cast<int>(top), rows);
        if (!a || !b) return false;
        const auto measures = finedetail::compare(*a, *b, width, rows);
        if (!measures) return false;
        before.append(measures->before);
        kept.append(measures->kept);
    }
    // Judged once over the whole page, since the bands exist only to limit how much is drawn at a
    // time.
    return finedetail::isRetained(before, kept);
}

}  // namespace

// The two readers fail differently: poppler's gives nothing, the structure's throws ZendryError.
// Both become nothing here, while other exceptions pass through. provenPages starts empty and is
// sized by the first proof.
std::optional<OpenedPDF> OpenedPDF::open(const fs::path& file) {
    auto document = platform::PopplerDocument::open(file);
    if (!document) return std::nullopt;
    try {
        auto structure = platform::PdfStructure::open(file);
        return OpenedPDF{file, std::move(*document), std::move(structure), {}};
    } catch (const ZendryError&) {
        return std::nullopt;
    }
}

// A missing subtype or address becomes empty text, so absent and empty compare as equal. Order
// counts: the same annotations listed in another order do not match.
std::vector<std::string> annotationSignatures(const platform::PdfPageFacts& page) {
    std::vector<std::string> signatures;
    for (const auto& annotation : page.annotations)
        signatures.push_back(annotation.subtype.value_or("") + "|" + annotation.uri.value_or("") + "|" +
                             boxText(annotation.rect));
    return signatures;
}

namespace {

// Both pages present with the same rotation, boxes and annotations.
bool sameStructure(const OpenedPDF& source, const OpenedPDF& candidate, int index) {
    if (!source.document.page(index) || !candidate.document.page(index)) return false;
    const auto a = source.structure.page(index);
    const auto b = candidate.structure.page(index);
    if (!a || !b || a->rotation != b->rotation) return false;
    for (size_t box = 0; box < a->boxes.size(); ++box)
        if (boxText(a->boxes[box]) != boxText(b->boxes[box])) return false;
    return annotationSignatures(*a) == annotationSignatures(*b);
}

// What samePage compares beyond the text: nothing, the exact bytes, or the mean difference.
enum class Drawing { none, exact, close };

// The documents of one proof thread, opened when first needed: poppler's may not cross threads.
class ThreadDocument {
public:
    explicit ThreadDocument(const fs::path& file) : file_(file) {}
    const platform::PopplerDocument* get() {
        // Remembers the attempt, not only the result, so a file that fails to open is not tried
        // again for every page.
        if (!tried_) {
            tried_ = true;
            document_ = platform::PopplerDocument::open(file_);
        }
        return document_ ? &*document_ : nullptr;
    }

private:
    // Only a reference, so the path must outlive this object; samePages joins its threads before
    // its paths go away.
    const fs::path& file_;
    bool tried_ = false;
    std::optional<platform::PopplerDocument> document_;
};

// One page's text and, unless `drawing` is none, its drawing against the source's. The source's text
// and drawing digest are kept in `known` for the next candidate.
bool samePage(ThreadDocument& source, ThreadDocument& candidate, ProvenPage& known, int index, Drawing drawing) {
    const auto* copy = candidate.get();
    if (!copy) return false;
    // Text that came back as nothing is still an answer, hence a flag of its own instead of
    // testing the text.
    if (!known.textRead) {
        const auto* original = source.get();
        if (!original) return false;
        known.text = platform::pageText(*original, index);
        known.textRead = true;
    }
    if (platform::pageText(*copy, index) != known.text) return false;
    if (drawing == Drawing::none) return true;
    const auto b = platform::drawFitted(*copy, index, kProofWidth, kProofHeight);
    if (!b) return false;
    // With a digest at hand the source need not be drawn, or even opened.
    if (drawing == Drawing::exact && known.drawing) return platform::Sha256::of(*b) == *known.drawing;
    // Reached on the first exact comparison of a page and on every close one, because a mean
    // difference needs the source's bytes and a digest cannot give them.
    const auto* original = source.get();
    const auto a = original ? platform::drawFitted(*original, index, kProofWidth, kProofHeight) : std::nullopt;
    if (!a) return false;
    // Kept after a close comparison too, so a later lossless candidate can use it.
    if (!known.drawing) known.drawing = platform::Sha256::of(*a);
    return drawing == Drawing::exact ? sameBytes(*a, *b) : closeEnough(*a, *b);
}

// Pages taken in turn by a few threads with documents of their own, each weighing the image pixels it
// makes the renderer decode. False once a page differs. The threads are the proof's own, ended with it:
// the digests' per-thread state is freed when each one ends.
bool samePages(const OpenedPDF& source, const fs::path& candidateFile, const std::vector<int64_t>& perPagePixels,
               Drawing drawing) {
    const int pages = source.document.pageCount();
    // Sized before any thread starts: the threads hold references into the vector, which a later
    // resize could invalidate. Entries from earlier proofs survive.
    source.provenPages.resize(static_cast<size_t>(std::max(pages, 0)));
    // The calling thread is one of these: 3 pages on 12 cores use 3 threads, 100 pages use 8.
    const int threads = std::clamp(pages, 1, std::min(kProofThreads, static_cast<int>(platform::parallelism())));
    WeightedGate gate(pdfpagepixels::inFlightBudget, threads);
    std::atomic<int> next{0};
    std::atomic<bool> differs{false};
    std::mutex lock;
    std::exception_ptr error;
    const auto work = [&] {
        try {
            ThreadDocument original(source.file);
            ThreadDocument copy(candidateFile);
            // The shared counter hands each index to one thread, so entries of provenPages need no
            // lock. Testing differs first stops further pages from being taken after a mismatch.
            for (int i; !differs && (i = next++) < pages;) {
                const size_t page = static_cast<size_t>(i);
                const int64_t weight = page < perPagePixels.size() ? perPagePixels[page] : kUnknownPageWeight;
                gate.enter(weight);
                // Gives the weight back even when samePage throws; otherwise threads waiting at
                // the gate could wait forever.
                struct Leave {
                    WeightedGate& gate;
                    int64_t weight;
                    ~Leave() { gate.leave(weight); }
                } leave{gate, weight};
                if (!samePage(original, copy, source.provenPages[page], i, drawing)) differs = true;
            }
        } catch (...) {
            // An exception leaving a thread's function would end the process, so the first one is
            // carried out to the caller and the other threads are told to stop.
            const std::lock_guard guard(lock);
            if (!error) error = std::current_exception();
            differs = true;
        }
    };
    {
        // Leaving this block joins the helpers, which is why error can be read below without the
        // lock.
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
        work();
    }
    if (error) std::rethrow_exception(error);
    return !differs;
}

// The document facts, then each page's text and drawing as `drawing` asks.
std::optional<OpenedPDF> documentFacts(const fs::path& candidateFile, const OpenedPDF& source,
                                       const std::vector<int64_t>& perPagePixels, Drawing drawing) {
    // Cheapest checks first: text and drawings are only read once the encryption, page count and
    // structure have passed.
    auto candidate = OpenedPDF::open(candidateFile);
    if (!candidate || candidate->structure.encrypted()) return std::nullopt;
    const int pages = source.document.pageCount();
    if (candidate->document.pageCount() != pages) return std::nullopt;
    for (int i = 0; i < pages; ++i)
        if (!sameStructure(source, *candidate, i)) return std::nullopt;
    // Every page's text the same is the whole document's text the same.
    if (!samePages(source, candidateFile, perPagePixels, drawing)) return std::nullopt;
    return candidate;
}

}  // namespace

// With no pixel counts passed, every page weighs kUnknownPageWeight at the gate.
std::optional<OpenedPDF> pdfKitFacts(const fs::path& candidate, const OpenedPDF& source) {
    return documentFacts(candidate, source, {}, Drawing::none);
}

// The verdict is carried from one lossy candidate to the next: once kept, the detail pass is
// skipped, and once blurred, later lossy candidates are rejected after the facts. Lossless ones
// neither read nor change it. `rejected` is only ever set here, so the caller must clear it
// beforehand.
std::optional<OpenedPDF> rasterProof(const Compressor& compressor, const fs::path& candidateFile,
                                     const OpenedPDF& source, const std::vector<int64_t>& perPagePixels, bool lossless,
                                     DetailVerdict& verdict, bool& rejected) {
    auto candidate = documentFacts(candidateFile, source, perPagePixels, lossless ? Drawing::exact : Drawing::close);
    if (!candidate) {
        rejected = true;
        return std::nullopt;
    }
    if (lossless || verdict == DetailVerdict::kept) return candidate;
    if (verdict == DetailVerdict::notJudged) {
        if (fineDetailPass(compressor, source, *candidate, perPagePixels)) {
            verdict = DetailVerdict::kept;
            return candidate;
        }
        // Out of time is not a verdict: a later candidate may still be judged.
        if (compressor.detailBudget->maySpend()) verdict = DetailVerdict::blurred;
    }
    rejected = true;
    return std::nullopt;
}

// Needs compressor.detailBudget to be set. A document without pages passes, as nothing can stop
// it.
bool fineDetailPass(const Compressor& compressor, const OpenedPDF& source, const OpenedPDF& candidate,
                    const std::vector<int64_t>& perPagePixels) {
    const int pages = source.document.pageCount();
    WeightedGate gate(pdfpagepixels::inFlightBudget, 4);
    std::mutex lock;
    bool stopped = false;
    DetailBudget& budget = *compressor.detailBudget;
    // begin and settle stay outside the parallel loop, so the workers only read the budget.
    budget.begin();
    platform::parallelFor(static_cast<size_t>(pages), [&](size_t i) {
        // A page weighs the image pixels it makes the renderer decode.
        const int64_t weight = i < perPagePixels.size() ? perPagePixels[i] : kUnknownPageWeight;
        gate.enter(weight);
        bool skip;
        {
            std::lock_guard guard(lock);
            skip = stopped;
        }
        // After one page fails, the remaining ones pass through the gate without being drawn;
        // pages already under way run to their end.
        if (!skip && !pageKeepsDetail(budget, source.file, candidate.file, static_cast<int>(i))) {
            std::lock_guard guard(lock);
            stopped = true;
        }
        gate.leave(weight);
    });
    budget.settle();
    return !stopped;
}

void renderPagePreview(const platform::PopplerDocument& document, int index, const fs::path& to) {
    const auto size = drawnSize(document, index);
    if (!size) return;
    // Scales up as well as down: 612 x 792 points gives 2400 / 792 = 3.03, so 1855 x 2400 pixels.
    // The minimum of 1 below matters for very narrow pages, whose short side could round to 0.
    const double scale = kPreviewSide / std::max(size->width, size->height);
    const int width = std::max(1, static_cast<int>(std::lround(size->width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(size->height * scale)));
    const auto page = document.page(index);
    const auto raster = page ? page->render(0, 0, width, height, width, height) : std::nullopt;
    if (!raster) return;
    try {
        auto bitmap = platform::Bitmap::make(width, height, 3, 8, platform::AlphaKind::none, platform::ColourSpace::sRGB());
        for (int y = 0; y < height; ++y) {
            // Rows are found through bytesPerRow, as they may be longer than width pixels.
            const auto* words = reinterpret_cast<const uint32_t*>(raster->pixels.data() + raster->bytesPerRow * static_cast<size_t>(y));
            uint8_t* out = bitmap.row(y);
            for (int x = 0; x < width; ++x) {
                // Each word holds red, green and blue from the third byte down: 0x00336699 becomes
                // 33, 66, 99 in hex. The casts keep the low 8 bits, and the top byte is dropped.
                out[3 * x] = static_cast<uint8_t>(words[x] >> 16);
                out[3 * x + 1] = static_cast<uint8_t>(words[x] >> 8);
                out[3 * x + 2] = static_cast<uint8_t>(words[x]);
            }
        }
        (void)platform::writePNG(bitmap, to);
    } catch (const ZendryError&) {
    }
}

}  // namespace zendry::pdfroute
