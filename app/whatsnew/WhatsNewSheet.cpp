/*
 * Builds the dialog that lists release notes and ties it to the controller. The constructor stacks
 * a header with the bird, a scroll area with the notes, a divider and a footer with the button;
 * the notes come from nested makers that go from the whole list to one version to its folded
 * smaller notes. fitNotes then sets the heights, and again whenever a fold opens or closes, so it
 * needs the finished content and layout. The button does not close the dialog itself: it calls the
 * given callback, by which the controller changes its state and signals the presenter.
 */
#include "app/whatsnew/WhatsNewSheet.hpp"
#include "app/common/ChromeText.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/common/AppColors.hpp"
#include "app/common/SheetPresenter.hpp"
#include "app/common/SheetStyle.hpp"
#include "app/mascot/PipClock.hpp"
#include "app/mascot/PipMoment.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "core/text/Chrome.hpp"

namespace zendry {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The notes' height follows their width: a wrapped label's own minimum guesses a narrower width and would make the
// scroll area scroll notes that fit.
class NotesContent : public QWidget {
public:
    QSize minimumSizeHint() const override { return {0, 0}; }
};

}  // namespace

// The watcher goes first: the dialog hides as it is destroyed, and the bird's system state may already be gone
// (the window it came from is being taken down).
WhatsNewSheet::~WhatsNewSheet() { delete scene_; }

WhatsNewSheet::WhatsNewSheet(const std::string& version, const std::vector<WhatsNewVersion>& versions,
                             std::function<void()> done, const PipSystemState& system, PipClock& clock, QWidget* parent)
    : QDialog(parent), done_(std::move(done)) {
    setObjectName(QStringLiteral("whatsNewSheet"));
    // Blocks input to the parent window while the sheet is open, but leaves unrelated windows
    // usable.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(qs(WhatsNew::title(version, language::current())));
    setFixedWidth(sheetWidth);
    // Child widgets inherit the dialog's palette, so selections and links in the sheet take the
    // accent colour without being set one by one.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, appcolors::accent());
    tinted.setColor(QPalette::Link, appcolors::accent());
    setPalette(tinted);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(22, 22, 22, 14);
    header->setSpacing(10);
    // Always cued: the bird peeks in once as the sheet opens. Its widget clips the entrance pose below the frame.
    moment_ = new PipMoment(34, PipGesture::peek, true, system, clock, this);
    scene_ = new PipSceneWatcher(this);
    connect(scene_, &PipSceneWatcher::phaseChanged, moment_, &PipMoment::setScenePhase);
    // The connection brings later changes; the phase at this moment has to be handed over once by
    // itself.
    moment_->setScenePhase(scene_->phase());
    header->addWidget(moment_, 0, Qt::AlignVCenter);
    auto* title = sheetstyle::plainLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("whatsNewTitle"));
    title->setFont(sheetstyle::title(font()));
    header->addWidget(title, 1, Qt::AlignVCenter);
    column->addLayout(header);

    notes_ = new QScrollArea(this);
    notes_->setObjectName(QStringLiteral("whatsNewNotes"));
    notes_->setFrameShape(QFrame::NoFrame);
    // The content is resized with the viewport, so its labels wrap at that width. With the
    // horizontal bar off, anything wider would be cut off.
    notes_->setWidgetResizable(true);
    notes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notes_->setFixedWidth(sheetWidth);
    notes_->viewport()->setAutoFillBackground(false);
    content_ = makeNotes(versions);
    content_->setAutoFillBackground(false);
    // The scroll area takes ownership of the content here; content_ remains a plain pointer
    // through which fitNotes measures it.
    notes_->setWidget(content_);
    column->addWidget(notes_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addStretch(1);
    auto* proceed = new QPushButton(chromeText(Chrome::continueButton), this);
    proceed->setObjectName(QStringLiteral("continue"));
    // Return presses the default button even while the focus is on a fold's toggle.
    proceed->setDefault(true);
    proceed->setAutoDefault(true);
    sheetstyle::makeProminent(proceed, true);
    connect(proceed, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (done_) done_();
    });
    footer->addWidget(proceed);
    column->addLayout(footer);

    // Comes after every row has been added, since the heights are taken from the finished layouts.
    fitNotes();
    // The focus starts here and not on a fold's toggle, so Space continues as well.
    proceed->setFocus(Qt::OtherFocusReason);
}

// Returns the content without a parent, for the caller to place in the scroll area. An empty list
// gives one line of text in place of the version blocks.
QWidget* WhatsNewSheet::makeNotes(const std::vector<WhatsNewVersion>& versions) {
    auto* content = new NotesContent;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(22, 0, 22, 18);
    stack->setSpacing(22);
    if (versions.empty()) {
        auto* empty = sheetstyle::plainLabel(qs(WhatsNew::emptyNote()), content);
        empty->setObjectName(QStringLiteral("emptyNote"));
        sheetstyle::setTextColour(empty, sheetstyle::secondary);
        stack->addWidget(empty);
    }
    // Headings tell versions apart, so a single version goes without one.
    const bool headed = versions.size() >= 2;
    for (const WhatsNewVersion& version : versions) stack->addWidget(makeVersion(version, headed, content));
    // Takes up any spare height, so the blocks stay together at the top instead of spreading out.
    stack->addStretch(1);
    return content;
}

// Makes one version's block: a heading if asked for, a row per highlight, and a fold when there
// are smaller notes. The caller decides about the heading because that depends on how many
// versions there are, which a block cannot tell.
QWidget* WhatsNewSheet::makeVersion(const WhatsNewVersion& version, bool headed, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("versionBlock"));
    // All blocks share one object name; this property tells which version a block holds.
    block->setProperty("version", qs(version.version));
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    if (headed) {
        auto* heading = sheetstyle::plainLabel(QStringLiteral("Zendry ") + qs(version.version), block);
        heading->setObjectName(QStringLiteral("versionHeading"));
        heading->setFont(sheetstyle::semibold(sheetstyle::callout(font())));
        sheetstyle::setTextColour(heading, sheetstyle::secondary);
        stack->addWidget(heading);
    }
    for (const ReleaseNote::Highlight& highlight : version.highlights) {
        auto* row = new QWidget(block);
        row->setObjectName(QStringLiteral("highlight"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        // The star is given the accent function itself, not a colour taken now. Top alignment
        // keeps it beside the title when the detail wraps onto more lines.
        line->addWidget(new GlyphView(SheetGlyph::star, appcolors::accent, sheetstyle::callout(font()), row), 0,
                        Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = sheetstyle::plainLabel(qs(highlight.title), row);
        title->setObjectName(QStringLiteral("highlightTitle"));
        title->setFont(sheetstyle::semibold(font()));
        auto* detail = sheetstyle::plainLabel(qs(highlight.detail), row);
        detail->setObjectName(QStringLiteral("highlightDetail"));
        sheetstyle::setTextColour(detail, sheetstyle::secondary);
        texts->addWidget(title);
        texts->addWidget(detail);
        // The stretch gives the texts all the width the star leaves, and they wrap within it.
        line->addLayout(texts, 1);
        // Read as one element: the title, then the detail.
        row->setAccessibleName(qs(highlight.title) + QStringLiteral(", ") + qs(highlight.detail));
        stack->addWidget(row);
    }
    if (!version.smaller.empty()) stack->addWidget(makeDisclosure(version.smaller, block));
    return block;
}

// Puts a toggle above a body that it shows or hides. The rows are made at once even though they
// start hidden, so opening the fold changes just visibility, arrow and heights.
QWidget* WhatsNewSheet::makeDisclosure(const std::vector<std::string>& smaller, QWidget* parent) {
    auto* disclosure = new QWidget(parent);
    auto* stack = new QVBoxLayout(disclosure);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* toggle = new QToolButton(disclosure);
    toggle->setObjectName(QStringLiteral("smallerToggle"));
    toggle->setText(qs(WhatsNew::smallerHeading()));
    toggle->setFont(sheetstyle::callout(font()));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    // Tab reaches the toggle, but a click does not move the focus to it, so the focus stays where
    // it was.
    toggle->setFocusPolicy(Qt::TabFocus);
    stack->addWidget(toggle, 0, Qt::AlignLeft);

    auto* notes = new QWidget(disclosure);
    notes->setObjectName(QStringLiteral("smallerNotes"));
    auto* list = new QVBoxLayout(notes);
    list->setContentsMargins(4, 6, 0, 0);
    list->setSpacing(6);
    for (const std::string& note : smaller) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* bullet = sheetstyle::plainLabel(QStringLiteral("\u2022"), notes, false);
        bullet->setFont(sheetstyle::callout(font()));
        sheetstyle::setTextColour(bullet, sheetstyle::tertiary);
        bullet->setAccessibleName(QString());
        // Keeps the bullet on the first line of a note that wraps.
        line->addWidget(bullet, 0, Qt::AlignTop);
        auto* text = sheetstyle::plainLabel(qs(note), notes);
        text->setObjectName(QStringLiteral("smallerNote"));
        text->setFont(sheetstyle::callout(font()));
        sheetstyle::setTextColour(text, sheetstyle::secondary);
        line->addWidget(text, 1);
        list->addLayout(line);
    }
    // Folded each time the sheet is made.
    notes->setVisible(false);
    stack->addWidget(notes);
    connect(toggle, &QToolButton::toggled, this, [this, toggle, notes](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        notes->setVisible(open);
        // A hidden widget takes no room in its layout, so the visibility has to change before the
        // heights are measured; the other way round the sheet would keep the size of the former
        // state.
        fitNotes();
    });
    return disclosure;
}

// Gives the notes their natural height up to mostNotesHeight, beyond which they scroll. If that
// limit were 400, notes of 250 would get 250 and notes of 700 would get 400. The sheet then takes
// the height of everything together.
void WhatsNewSheet::fitNotes() {
    // Wrapped text grows taller as it gets narrower, so the height is asked for at the sheet's
    // width and not taken from a size hint.
    const int natural = content_->layout()->totalHeightForWidth(sheetWidth);
    const int height = std::min(natural, mostNotesHeight);
    // Set before the sheet's own height, because the outer layout counts the scroll area at this
    // fixed size.
    notes_->setFixedHeight(std::max(height, 0));
    // The sheet's height follows its content.
    setFixedHeight(layout()->totalHeightForWidth(sheetWidth));
}

// Links the controller to a presenter through callbacks: one says whether the sheet should be
// open, one makes it, and one reports that it went away. Each sheet is made anew, so it shows the
// version list of that moment. The controller and the system state are held by reference and must
// outlive the presenter's use of them.
SheetPresenter* presentWhatsNew(QWidget& window, WhatsNewController& whatsNew, const PipSystemState& system) {
    auto* presenter = new SheetPresenter(
        window, [&whatsNew] { return whatsNew.isPresented(); },
        [&whatsNew, &system](QWidget& over) -> QDialog* {
            return new WhatsNewSheet(whatsNew.version(), whatsNew.versions(), [&whatsNew] { whatsNew.done(); }, system,
                                     SteadyPipClock::shared(), &over);
        },
        [&whatsNew] { whatsNew.dismissed(); });
    QObject::connect(&whatsNew, &WhatsNewController::changed, presenter, &SheetPresenter::refresh);
    // The signal covers later changes; this call deals with a sheet that is already due.
    presenter->refresh();
    return presenter;
}

}  // namespace zendry
