/*
 * Shows a job's source against one of its copies, and lets the user pick the copy and save it.
 * Changes of state go through refresh(), which works out the choices anew from the job, brings the
 * widgets in line and starts a load when the shown slot or page differs from the last load's. A
 * load works on other threads under its own cancel flag and comes back through finish(), which
 * refreshes again. Widgets and members are touched on the main thread alone; the workers carry
 * copies and a guarded pointer to the sheet.
 */
#include "app/preview/PreviewSheet.hpp"
#include "app/common/AppColors.hpp"
#include "app/common/ChromeText.hpp"
#include "app/common/QueueAccess.hpp"

#include <algorithm>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>

#include "app/common/SheetSize.hpp"
#include "app/compare/ComparisonView.hpp"
#include "app/compare/InspectorPanel.hpp"
#include "app/video/VideoComparisonView.hpp"
#include "core/presentation/InspectorMetrics.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"
#include "core/text/Presented.hpp"
#include "core/video/VideoComparisonLayout.hpp"
#include "platform/process/FreedMemory.hpp"

namespace zendry {

namespace fs = std::filesystem;

namespace {

// The same limit goes to both halves of a pair, for pictures and for the ready renders of a PDF's
// first page.
constexpr int thumbnailEdge = 2600;
// Width and height of the render target while the comparison area has no size yet.
constexpr double unknownAreaPixels = 2400;
// Time for a closed sheet's last decode or crop in flight to end and drop its pictures.
constexpr int settleMilliseconds = 1500;

// A closed sheet's pictures, crops and video frames were freed on the threads that made them, whose
// arenas would keep those pages for good: once things settle, they go back to the system, off this
// thread, and once more a little later for whatever its threads freed last. Closing several sheets in a
// row gives one release.
void releaseFreedMemorySoon() {
    // Shared by all sheets and owned by the application, which is why the pointer is guarded.
    static QPointer<QTimer> timer;
    static int passes = 0;
    if (!timer) {
        timer = new QTimer(qApp);
        timer->setSingleShot(true);
        timer->setInterval(settleMilliseconds);
        QObject::connect(timer, &QTimer::timeout, [] {
            QThreadPool::globalInstance()->start(platform::returnFreedMemory);
            // One closing gives releases at about 1500 and 3000 ms. If a second sheet closes at
            // 1000 ms, the count goes back to 0 and the timer starts over, so the two releases
            // come at about 2500 and 4000 ms instead.
            if (++passes < 2) timer->start();
        });
    }
    passes = 0;
    timer->start();
}

QProgressBar* makeSpinner(QWidget* parent, int width) {
    auto* bar = new QProgressBar(parent);
    // An empty range makes Qt show a busy bar, with no progress to report.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(width);
    return bar;
}

// The candidate of a slot, as the load and the inspector read it.
std::optional<Candidate> candidateOf(const Job& job, const std::optional<PreviewSlot>& slot) {
    if (!slot) return std::nullopt;
    return job.candidateAt(*slot);
}

}  // namespace

// One load: its own flag, so a newer load gives it up without waiting for it.
struct PreviewSheet::Run {
    // The flag is shared and the run is held by the worker's closure too, so a worker can still
    // read it after the sheet has dropped the run or is gone.
    CancelFlag cancel = makeCancelFlag();
    bool cancelled() const { return cancel->load(); }
};

// Builds all the widgets once, mostly without content, and leaves filling them to refresh(). That
// is why the subscription and the first refresh() come last: refresh() reaches into every part of
// the sheet. No load starts here, since opened_ is still false.
PreviewSheet::PreviewSheet(Uuid jobID, QueueAccess& model, QWidget* parent)
    : QDialog(parent), jobID_(jobID), placeholder_(Uuid::random(), fs::path("/")), model_(model) {
    setObjectName(QStringLiteral("previewSheet"));
    setWindowModality(Qt::WindowModal);
    sheetsize::follow(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    // 1. Header: the file's name and the layout picker.
    auto* header = new QHBoxLayout;
    title_ = new QLabel(this);
    QFont headline = title_->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    title_->setFont(headline);
    header->addWidget(title_);
    header->addStretch(1);
    picker_ = new QWidget(this);
    picker_->setFixedWidth(220);
    picker_->setAccessibleName(chromeText(Chrome::viewPicker));
    picker_->setAccessibleDescription(chromeText(Chrome::comparisonLayout));
    picker_->setToolTip(chromeText(Chrome::comparisonLayout));
    auto* pickerLayout = new QHBoxLayout(picker_);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    dividerMode_ = new QPushButton(chromeText(Chrome::dividerMode), picker_);
    sideBySideMode_ = new QPushButton(chromeText(Chrome::sideBySideMode), picker_);
    // A button group is exclusive by default, so checking one mode unchecks the other.
    auto* group = new QButtonGroup(picker_);
    for (QPushButton* b : {dividerMode_, sideBySideMode_}) {
        b->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
        // then take Return away from Save. The other buttons of the sheet turn it off for the same
        // reason.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
        group->addButton(b);
        pickerLayout->addWidget(b);
    }
    dividerMode_->setChecked(true);
    connect(dividerMode_, &QPushButton::clicked, this, [this] { setSideBySide(false); });
    connect(sideBySideMode_, &QPushButton::clicked, this, [this] { setSideBySide(true); });
    header->addWidget(picker_);
    column->addLayout(header);

    // 2. The comparison area.
    area_stack_ = new QStackedWidget(this);
    area_stack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    video_ = new QWidget(area_stack_);
    (new QVBoxLayout(video_))->setContentsMargins(0, 0, 0, 0);
    comparisonRow_ = new QWidget(area_stack_);
    auto* row = new QHBoxLayout(comparisonRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    comparisonView_ = new ComparisonView(comparisonRow_);
    comparisonView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(comparisonView_, 1);
    inspector_ = new InspectorPanel(InspectorMetrics{}, comparisonRow_);
    row->addWidget(inspector_, 0, Qt::AlignTop);
    // The view's own changes are copied back before the refresh. The two comparisons are then
    // equal, so refresh() does not push the value into the view again and the signal does not go
    // round in circles.
    connect(comparisonView_, &ComparisonView::comparisonChanged, this, [this] {
        comparison_ = comparisonView_->comparison();
        refresh();
    });
    spinnerPage_ = new QWidget(area_stack_);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage_);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(makeSpinner(spinnerPage_, 120), 0, Qt::AlignCenter);
    spinnerLayout->addStretch(1);
    empty_ = new QWidget(area_stack_);
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setSpacing(12);
    auto* photo = new QLabel(empty_);
    photo->setPixmap(QIcon::fromTheme(QStringLiteral("image-x-generic"),
                                      style()->standardIcon(QStyle::SP_FileIcon))
                         .pixmap(40, 40));
    photo->setEnabled(false);
    auto* nothing = nothing_ = new QLabel(chromeText(Chrome::nothingToCompare), empty_);
    nothing->setForegroundRole(QPalette::PlaceholderText);  // secondary, readable: not a disabled control
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(photo, 0, Qt::AlignCenter);
    emptyLayout->addWidget(nothing, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    for (QWidget* w : {video_, comparisonRow_, spinnerPage_, empty_}) area_stack_->addWidget(w);
    column->addWidget(area_stack_, 1);

    // 3. The page stepper.
    stepper_ = new QWidget(this);
    auto* steps = new QHBoxLayout(stepper_);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(10);
    previous_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowLeft), QString(), stepper_);
    previous_->setToolTip(chromeText(Chrome::previousPageHelp));
    previous_->setAccessibleName(chromeText(Chrome::previousPage));
    next_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight), QString(), stepper_);
    next_->setToolTip(chromeText(Chrome::nextPageHelp));
    next_->setAccessibleName(chromeText(Chrome::nextPage));
    pageText_ = new QLabel(stepper_);
    pageText_->setMinimumWidth(84);
    pageText_->setAlignment(Qt::AlignCenter);
    smallSpinner_ = makeSpinner(stepper_, 20);
    smallSpinner_->setFixedHeight(8);
    // Keeps its room so the row does not jump when a load starts or ends.
    QSizePolicy keep = smallSpinner_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    smallSpinner_->setSizePolicy(keep);
    for (QPushButton* b : {previous_, next_}) {
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
    }
    steps->addStretch(1);
    steps->addWidget(previous_);
    steps->addWidget(pageText_);
    steps->addWidget(next_);
    steps->addSpacing(6);
    steps->addWidget(smallSpinner_);
    steps->addStretch(1);
    connect(previous_, &QPushButton::clicked, this, [this] { step(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { step(1); });
    column->addWidget(stepper_);

    // 4. The copy picker, 5. the note, 6. the caption row.
    choiceRow_ = new QWidget(this);
    choiceLayout_ = new QHBoxLayout(choiceRow_);
    choiceLayout_->setContentsMargins(0, 0, 0, 0);
    choiceLayout_->setSpacing(12);
    column->addWidget(choiceRow_);
    noteRow_ = new QWidget(this);
    auto* noteLayout = new QHBoxLayout(noteRow_);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(6);
    auto* info = new QLabel(noteRow_);
    info->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-information"),
                                     style()->standardIcon(QStyle::SP_MessageBoxInformation))
                        .pixmap(14, 14));
    note_ = new QLabel(noteRow_);
    note_->setForegroundRole(QPalette::PlaceholderText);
    note_->setWordWrap(true);
    noteLayout->addWidget(info, 0, Qt::AlignTop);
    noteLayout->addWidget(note_, 1);
    column->addWidget(noteRow_);
    auto* captions = new QHBoxLayout;
    caption_ = new QLabel(this);
    savesAs_ = new QLabel(this);
    for (QLabel* l : {caption_, savesAs_}) {
        QFont small = l->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        l->setFont(small);
        // Secondary, not disabled: the palette's secondary text reads at 4.5:1 on the sheet.
        l->setForegroundRole(QPalette::PlaceholderText);
    }
    // On a narrow sheet the help line wraps onto more lines rather than running out of the sheet.
    caption_->setWordWrap(true);
    captions->addWidget(caption_, 1);
    captions->addSpacing(12);
    captions->addWidget(savesAs_, 0, Qt::AlignTop);
    column->addLayout(captions);

    // 7. Done (Escape) and Save (Return).
    auto* buttons = new QHBoxLayout;
    done_ = new QPushButton(chromeText(Chrome::done), this);
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);
    save_ = new QPushButton(this);
    // The one default button, so Return saves; Escape goes to the dialog's reject(), as Done does.
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(done_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    model_.onJobsChanged(this, [this] { refresh(); });
    refresh();
}

// Does not wait for a running load. The flag asks it to stop early, and its result finds the
// guarded pointer empty and is dropped on the main thread.
PreviewSheet::~PreviewSheet() {
    if (run_) run_->cancel->store(true);
    releaseFreedMemorySoon();
}

// Looks the job up by its id each time, because the list can change between calls. The result
// refers into the model's list, so use it at once and do not keep it. When the job has left the
// list, an empty job with the path "/" comes back, so callers need no null check.
const Job& PreviewSheet::current() const {
    for (const Job& j : model_.jobs())
        if (j.id == jobID_) return j;
    return placeholder_;
}

Job PreviewSheet::job() const { return current(); }

// Combines the job as it is now with the copy the user asked for. Nothing is stored, so a choice
// that the job no longer offers cannot linger from an earlier call.
PreviewChoices PreviewSheet::choicesFor(const Job& job) const {
    return PreviewChoices::make(job, requested_, language::current());
}

PreviewChoices PreviewSheet::choices() const { return choicesFor(current()); }

// Gives a candidate when two things hold: the source's name, together with the artifact's, counts
// as a video, and the slot shown is the result itself. With an alternative or nothing shown it
// gives nullopt, and the caller goes on to the picture and PDF path.
std::optional<Candidate> PreviewSheet::videoCandidateOf(const Job& j, const PreviewChoices& choices) {
    std::optional<std::string> artifact;
    if (j.response && j.response->artifact) artifact = *j.response->artifact;
    if (SourceKind::of(j.source.filename().string(), artifact).kind != SourceKind::Kind::video) return std::nullopt;
    if (!choices.showing || !choices.showing->isResult()) return std::nullopt;
    return Candidate::make(j.scratch, j.response);
}

std::optional<Candidate> PreviewSheet::videoCandidate() const {
    const Job& j = current();
    return videoCandidateOf(j, choicesFor(j));
}

// What a load depends on: the slot shown and the page index. A change of layout, loupe, page count
// or sheet size keeps the key, so none of these loads the pictures again.
PreviewSheet::LoadKey PreviewSheet::key(const PreviewChoices& choices) const {
    return {choices.showing, comparison_.pages.index};
}

QString PreviewSheet::emptyText() const { return nothing_->text(); }

// The spinner page is what remains when the other three do not match.
QString PreviewSheet::areaShowing() const {
    QWidget* w = area_stack_->currentWidget();
    if (w == video_) return QStringLiteral("video");
    if (w == comparisonRow_) return QStringLiteral("comparison");
    if (w == empty_) return QStringLiteral("empty");
    return QStringLiteral("spinner");
}

void PreviewSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, and a later show must not throw away the copy the user
    // has picked since.
    if (opened_) return;
    opened_ = true;
    // Opens on the copy Save would publish; alternatives refused for lack of space are queued again.
    requested_ = current().chosen;
    model_.awaitAlternatives(jobID_);
    refresh();
}

void PreviewSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The choices carry colours of the palette in their words: a new appearance draws them anew.
    if (event->type() == QEvent::PaletteChange && builtChoices_) {
        builtChoices_.reset();
        refresh();
    }
}

void PreviewSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Kept in logical pixels for the next page render, which multiplies it by the screen's scale.
    // A resize by itself renders nothing again.
    area_ = area_stack_->size();
}

void PreviewSheet::setSideBySide(bool sideBySide) {
    if (sideBySide_ == sideBySide) return;
    sideBySide_ = sideBySide;
    // The loupe does not carry over from one layout to the other.
    comparison_.loupe.reset();
    refresh();
}

// Clamps to the known pages, counting none as one. On the last of 5 pages, index 4, a step of 1
// gives min(5, 4) = 4: the key stays the same and no load starts. From index 2 it gives 3, and the
// refresh loads that page.
void PreviewSheet::step(int by) {
    const int64_t count = std::max<int64_t>(comparison_.pages.count, 1);
    const int64_t index = std::min(std::max<int64_t>(comparison_.pages.index + by, 0), count - 1);
    comparison_.pages = PageStepper{index, count};
    refresh();
}

void PreviewSheet::pick(size_t index) {
    // Worked out again rather than taken from the buttons, so the choice is judged by the job's
    // state at the click. The range check covers a list that has become shorter.
    const PreviewChoices c = choices();
    if (index >= c.choices.size()) return;
    const PreviewChoices::Choice& choice = c.choices[index];
    if (choice.isSelectable) {
        // Set before the model is told, so a refresh caused by the model's change already shows
        // the new copy.
        requested_ = choice.slot;
        model_.choose(choice.slot, jobID_);
    } else if (choice.isRequestable && choice.slot.alternative) {
        // A copy that is not made yet is only asked for. requested_ stays, so the copy on show
        // remains until the user picks the new one.
        model_.request(*choice.slot.alternative, jobID_);
    }
    refresh();
}

// Saves the slot remembered by the last refresh(), which is the one the user sees, and not what
// the job may have chosen since. The sheet closes only when the model accepts; on false it stays
// open with everything in place.
bool PreviewSheet::save() {
    if (!saveSlot_) return false;
    if (!model_.save(jobID_, saveSlot_, false)) return false;
    accept();
    return true;
}

void PreviewSheet::rebuildChoices(const PreviewChoices& c) {
    // Refreshes are frequent, and new buttons would lose the keyboard focus and a press in
    // progress, so equal choices keep the old ones.
    if (builtChoices_ && builtChoices_->choices == c.choices && builtChoices_->showing == c.showing) return;
    builtChoices_ = c;
    // Not deleted at once, because this can run inside the click of one of these very buttons:
    // pick() calls refresh(), which comes here. Qt still has to return through the sender.
    for (QPushButton* b : choiceButtons_) b->deleteLater();
    choiceButtons_.clear();
    while (QLayoutItem* item = choiceLayout_->takeAt(0)) delete item;
    const QString accent = palette().color(QPalette::Highlight).name();
    for (size_t i = 0; i < c.choices.size(); ++i) {
        const PreviewChoices::Choice& choice = c.choices[i];
        const bool shown = c.showing && *c.showing == choice.slot;
        // The label is rich text, so sizes and titles are escaped; a title with & or < would
        // otherwise be read as markup.
        QString second = QStringLiteral("<span style='color: %1'>%2</span>")
                             .arg(palette().color(QPalette::PlaceholderText).name(),
                                  QString::fromStdString(choice.sizeLabel).toHtmlEscaped());
        if (choice.saving)
            second += QStringLiteral(" <span style='color: %1'>%2</span>")
                          .arg(appcolors::savingGreen().name(), QString::fromStdString(*choice.saving).toHtmlEscaped());
        auto* button = new QPushButton(choiceRow_);
        // Title and second line go in with one arg() call, so a % and digit in the title is not
        // taken for a place to fill.
        auto* label = new QLabel(QStringLiteral("<div align='center'><b>%1</b><br><small>%2</small></div>")
                                     .arg(QString::fromStdString(choice.title).toHtmlEscaped(), second),
                                 button);
        // The label covers the button's face, so it must let clicks through to the button.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAlignment(Qt::AlignCenter);
        auto* inside = new QHBoxLayout(button);
        inside->setContentsMargins(12, 7, 12, 7);
        inside->addWidget(label);
        // The button has no text of its own, so its room comes from the label: 24 is the left and
        // right margins of 12, and the 14 below is the top and bottom margins of 7. A label 32
        // high gives a button at least 46 high.
        button->setMinimumWidth(96 + 24);
        button->setMinimumHeight(label->sizeHint().height() + 14);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        button->setAccessibleName(QString::fromStdString(choice.title));
        button->setStyleSheet(shown ? QStringLiteral("QPushButton { border-radius: 8px; border: 1px solid %1;"
                                                     " background: rgba(%2, %3, %4, 38); }")
                                          .arg(accent)
                                          .arg(palette().color(QPalette::Highlight).red())
                                          .arg(palette().color(QPalette::Highlight).green())
                                          .arg(palette().color(QPalette::Highlight).blue())
                                    : QStringLiteral("QPushButton { border-radius: 8px; border: 1px solid transparent;"
                                                     " background: rgba(127, 127, 127, 16); }"));
        // One that can be neither shown nor asked for stays in the row, greyed, with its size
        // label as the tip.
        button->setEnabled(choice.isSelectable || choice.isRequestable);
        button->setToolTip(choice.isSelectable ? chromeText(Chrome::showAgainstOriginal, choice.title)
                                               : QString::fromStdString(choice.sizeLabel));
        // The index holds as long as these buttons do, since a changed list builds a new row.
        connect(button, &QPushButton::clicked, this, [this, i] { pick(i); });
        choiceLayout_->addWidget(button);
        choiceButtons_.push_back(button);
    }
    choiceLayout_->addStretch(1);
}

// Brings the whole sheet in line with the job, the choices and the comparison. It can be called at
// any time on the main thread and as often as needed: the costly parts compare first and do
// nothing when they are up to date. It may end in startLoad(), which calls it again; that stops
// because startLoad() records the new key before it does so.
void PreviewSheet::refresh() {
    const Job& j = current();
    const PreviewChoices c = choicesFor(j);
    const std::optional<Candidate> video = videoCandidateOf(j, c);
    const Language language = language::current();

    // A path that ends in a separator has no file name, and the full path stands in for it.
    title_->setText(QString::fromStdString(j.source.filename().empty() ? j.source.string()
                                                                        : j.source.filename().string()));
    picker_->setVisible(pair_.has_value() && !video);
    dividerMode_->setChecked(!sideBySide_);
    sideBySideMode_->setChecked(sideBySide_);

    // The area: video, comparison with inspector, empty placeholder, else a spinner.
    if (!video) delete std::exchange(videoView_, nullptr);
    if (video) {
        // Another copy is another comparison: new state and a new pair of players.
        const fs::path copy = video->artifact();
        if (!videoView_ || videoView_->copy() != copy) {
            delete videoView_;
            videoView_ = new VideoComparisonView(j.source, copy, video_);
            video_->layout()->addWidget(videoView_);
        }
        area_stack_->setCurrentWidget(video_);
    } else if (pair_) {
        // The pair stays while a newer load runs, so the old pictures remain in view with the
        // small spinner beside the page number, and the large spinner is left for when there is
        // nothing to show.
        area_stack_->setCurrentWidget(comparisonRow_);
        // Matched by id, so a refresh for another reason does not hand the same pictures over
        // again.
        if (comparisonView_->pair().id != pair_->id) comparisonView_->setPair(*pair_);
        const std::string copyTitle =
            c.showingTitle().value_or(catalogue::text(Presented::copyTitle, language));
        comparisonView_->setTitles(chromeText(Chrome::original), QString::fromStdString(copyTitle));
        comparisonView_->setSideBySide(sideBySide_);
        // Passed on only when it differs, which keeps the view's own change from coming back to it
        // as a new one.
        if (!(comparisonView_->comparison() == comparison_)) comparisonView_->setComparison(comparison_);
        // The inspector, left out whenever one of its facts is missing.
        std::optional<InspectorMetrics> metrics;
        const std::optional<Candidate> candidate = candidateOf(j, c.showing);
        // An original size of zero or less leaves the inspector out, as nothing can be compared
        // with it.
        if (candidate && j.response && j.response->originalBytes > 0) {
            const bool pdf = candidate->isPDF();
            std::string extension = candidate->artifact().extension().string();
            // The path gives ".png" and the inspector takes "png".
            if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
            // Pictures give their size in pixels and PDFs their number of pages; the other value
            // stays empty. The size is taken after orientation, so a photo turned on its side
            // reports width and height as seen.
            std::optional<std::pair<int64_t, int64_t>> pixels;
            if (!pdf) {
                const SizeD size = pair_->originalSource.orientedSize();
                pixels = std::pair<int64_t, int64_t>(std::llround(size.width), std::llround(size.height));
            }
            metrics = InspectorMetrics::make(j.response->originalBytes, copyTitle, candidate->bytes(),
                                             j.source.filename().string(), extension, pixels,
                                             pdf ? std::optional<int64_t>(comparison_.pages.count) : std::nullopt,
                                             language);
        }
        inspector_->setVisible(metrics.has_value());
        if (metrics && !(inspector_->metrics() == *metrics)) inspector_->setMetrics(*metrics);
    } else if (!c.showing) {
        area_stack_->setCurrentWidget(empty_);
        // "Pick an option below" only while there is one below to pick or ask for.
        const bool pickable = std::any_of(c.choices.begin(), c.choices.end(), [](const PreviewChoices::Choice& choice) {
            return choice.isSelectable || choice.isRequestable;
        });
        nothing_->setText(chromeText(pickable ? Chrome::nothingToCompare : Chrome::nothingToCompareYet));
    } else {
        area_stack_->setCurrentWidget(spinnerPage_);
    }

    stepper_->setVisible(pair_.has_value() && comparison_.pages.count > 1);
    // The index starts at 0. With 3 pages, index 0 turns off the left arrow and index 2 the right
    // one, since 2 < 2 is false.
    previous_->setEnabled(comparison_.pages.index >= 1);
    next_->setEnabled(comparison_.pages.index < comparison_.pages.count - 1);
    pageText_->setText(chromeText(Chrome::pageLabel, comparison_.pages.label()));
    smallSpinner_->setVisible(loading_);

    rebuildChoices(c);
    choiceRow_->setVisible(!c.choices.empty());
    noteRow_->setVisible(c.note.has_value());
    if (c.note) note_->setText(QString::fromStdString(*c.note));

    if (video)
        caption_->setText(QString::fromStdString(VideoComparisonLayout::caption()));
    else if (sideBySide_)
        caption_->clear();
    else
        caption_->setText(QString::fromStdString(comparison_.caption(language)));
    savesAs_->setVisible(c.savesAs.has_value());
    if (c.savesAs) savesAs_->setText(chromeText(Chrome::savesAsNextTo, *c.savesAs));

    // Save publishes the slot shown when this row was built.
    saveSlot_ = c.showing;
    save_->setVisible(c.showing.has_value());
    save_->setText(QString::fromStdString(c.saveTitle));
    save_->setToolTip(QString::fromStdString(savehint::one(c.savesAs, language)));

    // Last, so the sheet already shows the new state when a load begins. Before the first show
    // only the widgets are filled, because the copy to open on is settled in showEvent().
    if (opened_ && loadedKey_ != key(c)) startLoad();
}

// Gives up the current load and starts one for the slot and page now shown. The key is recorded
// first, before any way out, so the refreshes below do not come back here for the same key. A
// video and a missing candidate both end early without a pair: the video view works from the files
// itself, and without a copy there is nothing to load.
void PreviewSheet::startLoad() {
    const Job& j = current();
    const PreviewChoices c = choicesFor(j);
    loadedKey_ = key(c);
    // The old worker is not waited for. It stops at its next check or runs to its end, and
    // finish() drops what it brings.
    if (run_) run_->cancel->store(true);
    run_.reset();
    if (videoCandidateOf(j, c)) {
        pair_.reset();
        refresh();
        return;
    }
    const std::optional<Candidate> candidate = candidateOf(j, c.showing);
    if (!candidate) {
        pair_.reset();
        refresh();
        return;
    }
    const bool pdf = candidate->isPDF();
    comparison_ = comparison_.showing(pdf);
    // Adapting the comparison to a PDF or a picture may change the page index, so the key is taken
    // again. With the old one, the refresh below would see a difference and start a second load.
    loadedKey_ = key(c);
    loading_ = true;
    ++loadsStarted_;
    // The local pointer is kept because the refresh may replace or clear run_, and this call must
    // still be able to ask about its own run.
    auto run = std::make_shared<Run>();
    run_ = run;
    refresh();
    if (run->cancelled()) return;  // the refresh changed the key and started another load
    if (pdf)
        loadPdf(run, *candidate, j);
    else
        loadImage(run, *candidate, j);
}

// The end of a load that still has its sheet, cancelled ones included, so loadEnded() comes for
// these as well. A cancelled load leaves pair_ alone, since the picture now belongs to a newer
// load. One that failed without being cancelled brings nullopt, which clears the old pair rather
// than leave it under the new title.
void PreviewSheet::finish(const std::shared_ptr<Run>& run, std::optional<ComparisonPair> result) {
    loading_ = false;
    if (!run->cancelled()) {
        pair_ = std::move(result);
        // Cleared only if it is still this run, so a newer one keeps its flag.
        if (run_ == run) run_.reset();
    }
    refresh();
    emit loadEnded();
}

// Hands a load's result to the sheet on the main thread, unless the sheet is gone by then.
void PreviewSheet::deliver(QPointer<PreviewSheet> self, std::shared_ptr<Run> run, std::optional<ComparisonPair> result) {
    // Goes to the application object and not to the sheet, which may be deleted at any moment
    // while a worker makes this call. The pointer is tested on the main thread, where the sheet is
    // also deleted, so it cannot vanish between the test and finish().
    QMetaObject::invokeMethod(
        qApp, [self, run, result = std::move(result)]() mutable {
            if (self)
                self->finish(run, std::move(result));
            else
                releaseFreedMemorySoon();  // a load that outlived its sheet
        },
        Qt::QueuedConnection);
}

// Works in two rounds: the pages are counted on the renderer, then the main thread takes in the
// count and asks for the page itself. The count has to come first, because the page asked for may
// lie beyond the end of this document.
void PreviewSheet::loadPdf(const std::shared_ptr<Run>& run, const Candidate& candidate, const Job& job) {
    // The worker's private copy of the source, when it kept one, is what the copy was made from.
    const fs::path kept = candidate.scratch / "source-copy.pdf";
    std::error_code error;
    // With the error code, a failed check does not throw and simply counts as no private copy, so
    // the job's source is used.
    const fs::path original = fs::exists(kept, error) ? kept : job.source;
    const fs::path copy = candidate.artifact();
    QPointer<PreviewSheet> self(this);
    PreviewRenderer::shared().post([self, run, original, copy, candidate] {
        // Counted over both files together, so that one stepper can serve the two sides.
        const int count = PreviewRenderer::pdfPageCount({original, copy});
        QMetaObject::invokeMethod(
            qApp,
            [self, run, original, copy, candidate, count] {
                if (!self) return;
                // Without a usable count the old one stays, and the page is tried all the same.
                if (count > 0) {
                    self->comparison_ = self->comparison_.counting(count);
                    // A clamped index is a new key: the refresh gives this load up for the new one.
                    self->refresh();
                }
                // Still goes through finish(), so whoever waits for loadEnded() hears of this load
                // too.
                if (run->cancelled()) return self->finish(run, std::nullopt);
                self->loadPdfPage(run, candidate, original, copy);
            },
            Qt::QueuedConnection);
    });
}

void PreviewSheet::loadPdfPage(const std::shared_ptr<Run>& run, const Candidate& candidate, const fs::path& original,
                               const fs::path& copy) {
    // Read here on the main thread; the worker gets the number and never looks at comparison_.
    const int page = static_cast<int>(comparison_.pages.index);
    QPointer<PreviewSheet> self(this);
    if (page == 0) {
        // Page 0 is the worker's own renders, never rendered again from the PDFs.
        const fs::path before = candidate.scratch / "before.png";
        const fs::path after = candidate.scratch / "after.png";
        // These are ordinary picture files, so they go to the thread pool and need no turn on the
        // PDF renderer.
        QThreadPool::globalInstance()->start([self, run, before, after] {
            std::optional<ComparisonPair> result;
            std::optional<QImage> a = PreviewRenderer::thumbnail(before, thumbnailEdge);
            // The second file is not decoded when the first has failed, as half a pair is of no
            // use.
            std::optional<QImage> b = a ? PreviewRenderer::thumbnail(after, thumbnailEdge) : std::nullopt;
            if (a && b) {
                ComparisonPair pair;
                pair.original = *a;
                pair.compressed = *b;
                // The loupe looks into the same finished picture, so on this page it needs nothing
                // from the PDF.
                pair.originalSource = LoupeSource{LoupeSource::Rendered{*a}};
                pair.compressedSource = LoupeSource{LoupeSource::Rendered{*b}};
                result = std::move(pair);
            }
            deliver(self, run, std::move(result));
        });
        return;
    }
    // The target is in device pixels: an area of 800 × 600 at a scale of 2 asks for 1600 × 1200,
    // which keeps the page sharp on a dense screen.
    SizeD target{unknownAreaPixels, unknownAreaPixels};
    if (area_.width() > 0 && area_.height() > 0) {
        const double scale = devicePixelRatioF();
        target = SizeD{area_.width() * scale, area_.height() * scale};
    }
    PreviewRenderer::shared().post([self, run, original, copy, page, target] {
        std::optional<ComparisonPair> result = [&]() -> std::optional<ComparisonPair> {
            // Asked before each of the two renders, so someone who steps quickly through the pages
            // does not wait for pages already left behind. The empty result is still delivered.
            if (run->cancelled()) return std::nullopt;
            std::optional<QImage> one = PreviewRenderer::renderPdfPage(original, page, target);
            if (!one || run->cancelled()) return std::nullopt;
            std::optional<QImage> two = PreviewRenderer::renderPdfPage(copy, page, target);
            if (!two) return std::nullopt;
            // Each file is measured on its own, as the two pages need not be the same size, and
            // scaled to the same long edge.
            const std::optional<SizeD> size1 =
                PreviewRenderer::pdfPageSize(original, page, PreviewComparison::pdfPageLongEdge);
            if (!size1) return std::nullopt;
            const std::optional<SizeD> size2 = PreviewRenderer::pdfPageSize(copy, page, PreviewComparison::pdfPageLongEdge);
            if (!size2) return std::nullopt;
            ComparisonPair pair;
            pair.original = *one;
            pair.compressed = *two;
            // Carries the file, page and size instead of the picture, so the loupe can work from
            // the document itself.
            pair.originalSource = LoupeSource{LoupeSource::PdfPage{original, page, *size1}};
            pair.compressedSource = LoupeSource{LoupeSource::PdfPage{copy, page, *size2}};
            return pair;
        }();
        deliver(self, run, std::move(result));
    });
}

// Decodes both pictures and finds out what the loupe needs from each, in one go on the thread
// pool. The first failure ends the work with no pair. The flag is not asked on the way: a load
// given up runs to its end, and finish() throws the result away.
void PreviewSheet::loadImage(const std::shared_ptr<Run>& run, const Candidate& candidate, const Job& job) {
    const auto [original, copy] = candidate.previewSources(job.source);
    QPointer<PreviewSheet> self(this);
    // The paths are captured under their own names because C++17 does not let a lambda capture
    // structured bindings directly; they are copies, so they outlive this call.
    QThreadPool::globalInstance()->start([self, run, original = original, copy = copy] {
        std::optional<ComparisonPair> result = [&]() -> std::optional<ComparisonPair> {
            std::optional<QImage> a = PreviewRenderer::thumbnail(original, thumbnailEdge);
            if (!a) return std::nullopt;
            std::optional<QImage> b = PreviewRenderer::thumbnail(copy, thumbnailEdge);
            if (!b) return std::nullopt;
            // The pictures above are limited in size, so the loupe gets a source of its own, made
            // from the file.
            std::optional<LoupeSource> s1 = LoupeSource::probe(original);
            if (!s1) return std::nullopt;
            std::optional<LoupeSource> s2 = LoupeSource::probe(copy);
            if (!s2) return std::nullopt;
            ComparisonPair pair;
            pair.original = *a;
            pair.compressed = *b;
            pair.originalSource = *s1;
            pair.compressedSource = *s2;
            return pair;
        }();
        // Reached on failure as well, so a load that brought nothing still reports its end.
        deliver(self, run, std::move(result));
    });
}

}  // namespace zendry
