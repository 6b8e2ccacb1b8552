#include "app/shell/ContentView.hpp"
#include "app/common/SheetStyle.hpp"
#include "app/common/ChromeText.hpp"

#include <QAction>
#include <QDragEnterEvent>
#include <QShowEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "app/common/AppColors.hpp"
#include "app/common/CentredAlert.hpp"
#include "app/common/SymbolIcons.hpp"
#include "app/common/ThisApplication.hpp"
#include "app/mascot/PipMoment.hpp"
#include "app/mascot/PipPerformance.hpp"
#include "app/mascot/StagedPip.hpp"
#include "app/shell/ActivityBar.hpp"
#include "app/shell/JobRowView.hpp"
#include "app/shell/PrivacyNote.hpp"
#include "app/shell/Wordmark.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/updates/UpdatePill.hpp"
#include "app/whatsnew/LaunchSettler.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "app/whatsnew/WhatsNewPill.hpp"
#include "core/presentation/BatchStatus.hpp"
#include "core/presentation/PreviewChoices.hpp"
#include "core/presentation/RowPresentation.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"
#include "core/text/Phrase.hpp"

namespace zendry {

namespace {


QPushButton* chromeButton(Chrome phrase, const QString& symbol, QWidget* parent, const QColor& ink = QColor()) {
    auto* button = new QPushButton(symbolicons::icon(symbol, ink), chromeText(phrase), parent);
    return button;
}

}  // namespace

// The rounded area behind the empty state or the list, with its drop borders.
class ListArea : public QWidget {
public:
    using QWidget::QWidget;
    bool empty = true;
    bool targeted = false;
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(area, 18, 18);
        painter.fillPath(shape, empty ? appcolors::emptyListFill() : palette().color(QPalette::Base));
        if (empty) {
            QColor line = targeted ? appcolors::accent() : palette().color(QPalette::PlaceholderText);
            if (!targeted) line.setAlphaF(0.25f);
            QPen pen(line, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setDashPattern({6 / 1.5, 6 / 1.5});
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.drawPath(shape);
        } else if (targeted) {
            painter.setPen(QPen(appcolors::accent(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            painter.drawPath(shape);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The whole empty area is a click target.
        if (empty && clicked && rect().contains(event->position().toPoint())) clicked();
        QWidget::mouseReleaseEvent(event);
    }
};

ContentView::ContentView(QueueModel& model, UpdateController& updates, WhatsNewController& whatsNew, QWidget* parent,
                         PipSystemState* mascotSystem)
    : QWidget(parent), model_(model), updates_(updates), whatsNew_(whatsNew) {
    if (!mascotSystem) {
        ownMascotSystem_ = std::make_unique<PipSystemState>();
        mascotSystem = ownMascotSystem_.get();
    }
    stage_ = new PipStage(this);
    performance_ = new PipPerformance(*stage_, *mascotSystem, SteadyPipClock::shared(), this);
    // Pointer movement over the content counts as input for the bird's nap.
    setMouseTracking(true);
    setAcceptDrops(true);
    setMinimumSize(680, 600);
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, appcolors::accent());
    setPalette(tinted);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 14, 28, 24);
    column->setSpacing(22);
    column->addWidget(makeHeader());

    listArea_ = new ListArea(this);
    listArea_->clicked = [this] { model_.chooseFiles(); };
    pages_ = new QStackedLayout(listArea_);
    emptyPage_ = makeEmptyState();
    listPage_ = makeJobList();
    pages_->addWidget(emptyPage_);
    pages_->addWidget(listPage_);
    column->addWidget(listArea_, 1);
    column->addWidget(makeBottomBar());

    // Return presses the empty state's button wherever focus is in the window.
    returnAdds_ = new QAction(this);
    returnAdds_->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    returnAdds_->setShortcutContext(Qt::WindowShortcut);
    connect(returnAdds_, &QAction::triggered, this, [this] {
        if (showsEmptyState() && addFiles_->isEnabled()) addFiles_->click();
    });
    addAction(returnAdds_);

    connect(&model_, &QueueModel::jobsChanged, this, &ContentView::refresh);
    connect(&model_, &QueueModel::previewChanged, this, [this] { performance_->setCovered(model_.preview().has_value()); });
    connect(&model_, &QueueModel::alertChanged, this, [this] { QTimer::singleShot(0, this, &ContentView::showAlert); });
    connect(&updates_, &UpdateController::activityChanged, this, &ContentView::refreshCommands);
    // The What's New decision, a second after the content appears.
    new LaunchSettler(whatsNew_, *this, [&model = model_] { return model.jobs().empty(); });
    refresh();
}

QWidget* ContentView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(13);
    row->addWidget(new StagedPip(*stage_, 50, PipPose::headerMotionScale, header), 0, Qt::AlignBottom);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(new Wordmark(34, header));
    auto* tagline = new QLabel(chromeText(Chrome::tagline), header);
    tagline->setForegroundRole(QPalette::PlaceholderText);
    words->addWidget(tagline);
    row->addLayout(words);
    row->addStretch(1);
    return header;
}

QWidget* ContentView::makeEmptyState() {
    auto* page = new QWidget(listArea_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(18);
    column->addStretch(1);
    column->addWidget(new StagedPip(*stage_, 176, 1.0, page), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(12);
    dropTitle_ = new QLabel(page);
    QFont title = dropTitle_->font();
    title.setPointSizeF(title.pointSizeF() * 1.4);
    title.setWeight(QFont::DemiBold);
    dropTitle_->setFont(title);
    dropTitle_->setAlignment(Qt::AlignCenter);
    texts->addWidget(dropTitle_);
    auto* promise = new QLabel(chromeText(Chrome::dropPromise), page);
    promise->setAlignment(Qt::AlignCenter);
    promise->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(promise);
    addFiles_ = chromeButton(Chrome::addFiles, "plus", page, Qt::white);
    addFiles_->setDefault(true);
    // Drawn flat in the accent: the style's own gradient would lighten it under the white words.
    sheetstyle::makeProminent(addFiles_);
    addFiles_->setMinimumHeight(32);
    connect(addFiles_, &QPushButton::clicked, this, [this] { model_.chooseFiles(); });
    texts->addWidget(addFiles_, 0, Qt::AlignHCenter);
    auto* formats = new QLabel(chromeText(Chrome::formats), page);
    QFont caption = formats->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    formats->setFont(caption);
    formats->setAlignment(Qt::AlignCenter);
    formats->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(formats);
    column->addLayout(texts);
    column->addStretch(1);
    return page;
}

QWidget* ContentView::makeJobList() {
    auto* page = new QWidget(listArea_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* statusRow = new QWidget(page);
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(16, 10, 16, 10);
    statusLayout->setSpacing(10);
    progress_ = new ActivityBar(statusRow);
    progress_->setRange(0, 1000);
    progress_->setFixedWidth(140);
    progress_->setFixedHeight(8);
    phaseSymbol_ = new QLabel(statusRow);
    phaseSymbol_->setObjectName(QStringLiteral("phaseSymbol"));
    phaseSymbol_->setFixedSize(16, 16);
    status_ = new QLabel(statusRow);
    statusLayout->addWidget(phaseSymbol_);
    statusLayout->addWidget(progress_);
    statusLayout->addWidget(status_, 1);
    column->addWidget(statusRow);
    auto* divider = new QWidget(page);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    divider->setBackgroundRole(QPalette::Midlight);
    column->addWidget(divider);

    auto* scroll = scroll_ = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The rounded area shows through the list.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    addMore_ = new QPushButton(symbolicons::icon("plus.circle", appcolors::accent()), chromeText(Chrome::addFiles), content);
    addMore_->setFlat(true);
    addMore_->setToolTip(chromeText(Chrome::addFilesHelp));
    restyleAddMore();
    connect(addMore_, &QPushButton::clicked, this, [this] { model_.chooseFiles(); });
    rowsLayout_->addWidget(addMore_);
    rowsLayout_->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    column->addWidget(scroll, 1);
    return page;
}

QWidget* ContentView::makeBottomBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    privacy_ = new PrivacyNote(bar);
    row->addWidget(privacy_, 1);
    // The quiet update pill; the same idle test as the update gate gives it its busy state.
    updatePill_ = new UpdatePill(updates_, [this] { return !model_.isIdle(); }, bar);
    connect(&model_, &QueueModel::jobsChanged, updatePill_, &UpdatePill::refresh);
    row->addWidget(updatePill_);
    row->addWidget(new WhatsNewPill(whatsNew_, bar));
    auto* feedback = chromeButton(Chrome::feedback, "bubble.left", bar);
    feedback->setToolTip(chromeText(Chrome::feedbackHelp));
    connect(feedback, &QPushButton::clicked, this, [this] { model_.setShowsFeedback(true); });
    row->addWidget(feedback);
    clearFinished_ = new QPushButton(chromeText(Chrome::clearFinished), bar);
    connect(clearFinished_, &QPushButton::clicked, this, [this] { model_.clearFinished(); });
    row->addWidget(clearFinished_);
    saveAll_ = new QPushButton(chromeText(Chrome::saveAll), bar);
    saveAll_->setToolTip(QString::fromStdString(savehint::all()) + QStringLiteral(" (Ctrl+Alt+S)"));
    // Drawn flat in the accent: the style's own gradient would lighten it under the white words.
    sheetstyle::makeProminent(saveAll_);
    connect(saveAll_, &QPushButton::clicked, this, [this] { model_.saveAll(); });
    row->addWidget(saveAll_);
    return bar;
}

void ContentView::orderFocus() {
    // Rows are made after the bottom bar, so Tab would reach them last: they are put back in their place,
    // in the list's order, each with its own buttons, before "Add Files…" and the bottom bar. Only widgets
    // that take the Tab key are ordered: the focus chain holds every widget, and Qt orders none without it.
    auto tabStop = [](QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) != 0; };
    auto inARow = [](QWidget* w) {
        for (; w; w = w->parentWidget())
            if (qobject_cast<JobRowView*>(w)) return true;
        return false;
    };
    QWidget* previous = addMore_->previousInFocusChain();
    while (previous != addMore_ && (inARow(previous) || !tabStop(previous))) previous = previous->previousInFocusChain();
    if (previous == addMore_) return;
    for (JobRowView* row : rows_) {
        std::vector<QWidget*> stops;
        if (tabStop(row)) stops.push_back(row);
        for (QWidget* w = row->nextInFocusChain(); w != row && row->isAncestorOf(w); w = w->nextInFocusChain())
            if (tabStop(w)) stops.push_back(w);
        for (QWidget* stop : stops) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
    QWidget::setTabOrder(previous, addMore_);
}

void ContentView::restyleAddMore() {
    addMore_->setStyleSheet(QStringLiteral("text-align: left; padding: 12px 16px; color: %1;")
                                .arg(appcolors::accentInk().name()));
}

void ContentView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && addMore_) restyleAddMore();
}

bool ContentView::showsEmptyState() const { return pages_->currentWidget() == emptyPage_; }
bool ContentView::showsSaveAll() const { return !saveAll_->isHidden(); }
bool ContentView::showsClearFinished() const { return !clearFinished_->isHidden(); }
QString ContentView::statusLine() const { return status_->text(); }
QString ContentView::phaseSymbol() const {
    return phaseSymbol_->isHidden() ? QString() : phaseSymbol_->property("symbol").toString();
}

void ContentView::refresh() {
    const auto& jobs = model_.jobs();
    const bool empty = jobs.empty();
    pages_->setCurrentWidget(empty ? emptyPage_ : listPage_);
    listArea_->empty = empty;
    listArea_->update();

    // Rows follow the list: kept where the job is still there, made for new jobs, dropped for gone ones.
    // New rows come a few at a time, the rest on the next turns of the event loop, so that fifty files
    // added at once never hold the window still for long.
    // While more rows wait for the next turn, publications in between make none.
    const int newRowsThisTurn = rowsPending_ ? 0 : 8;
    int made = 0;
    std::vector<JobRowView*> rows;
    // The first row of files that just arrived is scrolled into view, wherever the list was scrolled to.
    JobRowView* arrived = nullptr;
    std::set<Uuid> seen;
    for (const Job& job : jobs) {
        const bool arriving = !knownJobs_.contains(job.id);
        seen.insert(job.id);
        auto found = std::find_if(rows_.begin(), rows_.end(), [&](JobRowView* row) { return row && row->jobID() == job.id; });
        JobRowView* row = nullptr;
        if (found != rows_.end()) {
            row = *found;
            *found = nullptr;
            row->setJob(job);
        } else if (made == newRowsThisTurn) {
            continue;
        } else {
            ++made;
            row = new JobRowView(job, model_, rowsLayout_->parentWidget());
            if (arriving && arrived == nullptr) arrived = row;
            connect(row, &JobRowView::focused, this, [this](const Uuid& id) { focusedRow_ = id; });
            connect(row, &JobRowView::moveFocus, this, &ContentView::moveFocus);
        }
        // Moved only when out of place: every insertion lays the whole list out again.
        const int at = static_cast<int>(rows.size());
        if (rowsLayout_->indexOf(row) != at) rowsLayout_->insertWidget(at, row);
        rows.push_back(row);
    }
    knownJobs_ = std::move(seen);
    if (arrived != nullptr) {
        // Once the layout has placed it.
        QTimer::singleShot(0, this, [this, row = QPointer<JobRowView>(arrived)] {
            if (row) scroll_->ensureWidgetVisible(row, 0, 0);
        });
    }
    if (rows.size() < jobs.size() && !rowsPending_) {
        rowsPending_ = true;
        QTimer::singleShot(0, this, [this] {
            rowsPending_ = false;
            refresh();
        });
    }
    // A focused row that left the list hands focus to the row now at its old place, or the last one.
    std::optional<size_t> focusedGone;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i] && focusedRow_ && rows_[i]->jobID() == *focusedRow_) focusedGone = i;
    for (JobRowView* gone : rows_)
        if (gone) gone->deleteLater();
    rows_ = std::move(rows);
    orderFocus();
    if (focusedGone) {
        focusedRow_.reset();
        if (!rows_.empty()) {
            JobRowView* next = rows_[std::min(*focusedGone, rows_.size() - 1)];
            focusedRow_ = next->jobID();
            next->setFocus(Qt::OtherFocusReason);
        }
    }

    const BatchStatus status = BatchStatus::of(jobs, language::current());
    status_->setText(QString::fromStdString(status.line.value_or("")));
    const bool compressing = status.phase && status.phase->kind == BatchStatus::Phase::Kind::compressing;
    progress_->setVisible(compressing);
    // Until the first part of the batch is done the bar is busy rather than an empty box.
    const int done = static_cast<int>(model_.bar().shown() * 1000);
    if (done > 0) progress_->setRange(0, 1000);
    else progress_->setRange(0, 0);
    progress_->setValue(done);
    // The spoken percentage of the same bar value, truncated: 0.999 is 99 percent.
    const auto percent = static_cast<int64_t>(model_.bar().shown() * 100);
    progress_->setAccessibleName(status_->text());
    progress_->setAccessibleDescription(
        compressing ? QString::fromStdString(catalogue::text(Chrome::percentSpoken, {percent}, language::current())) : QString());
    // Ready to save: the save symbol in the accent; all done: a green check. No symbol otherwise.
    const auto phase = status.phase ? std::optional(status.phase->kind) : std::nullopt;
    const bool symbol = phase && *phase != BatchStatus::Phase::Kind::compressing;
    phaseSymbol_->setVisible(symbol);
    if (symbol) {
        const bool ready = *phase == BatchStatus::Phase::Kind::readyToSave;
        const QString name = ready ? QStringLiteral("square.and.arrow.down") : QStringLiteral("checkmark.circle.fill");
        if (phaseSymbol_->property("symbol").toString() != name) {
            phaseSymbol_->setPixmap(symbolicons::icon(name, ready ? appcolors::accent() : appcolors::savingGreen())
                                        .pixmap(QSize(16, 16), devicePixelRatioF()));
            phaseSymbol_->setProperty("symbol", name);
        }
    }
    listPage_->setAccessibleName(QString::fromStdString(status.spokenLine.value_or("")));
    refreshCommands();

    PipActivityTracker<>::Outcomes outcomes;
    for (const Job& job : jobs) outcomes.emplace(job.id, fileOutcome(job));
    activity_.update(outcomes);
    performance_->setActivity(activity_.activity());
    performance_->setNapsWhenIdle(empty);
}

void ContentView::refreshCommands() {
    const bool installing = !updates_.activity().acceptsFiles();
    addFiles_->setEnabled(!installing);
    addMore_->setEnabled(!installing);
    dropTitle_->setText(chromeText(targeted_ ? Chrome::dropTitleTargeted : Chrome::dropTitle));
    clearFinished_->setVisible(!model_.jobs().empty());
    const auto savable = model_.savableJobs().size();
    saveAll_->setVisible(savable >= 2);
    saveAll_->setAccessibleName(QString::fromStdString(
        catalogue::text(Chrome::saveAllLabel, {static_cast<int64_t>(savable)}, language::current())));
}

void ContentView::showAlert() {
    const std::optional<AppAlert>& alert = model_.alert();
    if (!alert) {
        // Cleared elsewhere: the box goes with it.
        if (alertBox_) alertBox_->done(QMessageBox::Ok);
        return;
    }
    if (!alertBox_) {
        // Window-modal and never waited on: the queue goes on while it shows, and any way of closing it
        // (OK, Escape, the box's own close) ends in finished.
        alertBox_ = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, window());
        alertBox_->setObjectName(QStringLiteral("queueAlert"));
        alertBox_->setWindowModality(Qt::WindowModal);
        alertBox_->setAttribute(Qt::WA_DeleteOnClose);
        alertBox_->button(QMessageBox::Ok)->setText(chromeText(Chrome::ok));
        connect(alertBox_, &QDialog::finished, this, [this] {
            alertBox_ = nullptr;
            model_.setAlert(std::nullopt);
        });
    }
    // A newer alert replaces the words of the one showing.
    alertBox_->setText(QString::fromStdString(alert->title));
    alertBox_->setInformativeText(QString::fromStdString(alert->message));
    if (!alertBox_->isVisible()) {
        alertBox_->open();
        presentCentred(*alertBox_, window());
    }
}

std::optional<Uuid> ContentView::focusTarget(const std::vector<Uuid>& rows, const std::optional<Uuid>& focused, int offset) {
    if (rows.empty()) return std::nullopt;
    const auto at = focused ? std::find(rows.begin(), rows.end(), *focused) : rows.end();
    if (at == rows.end()) return rows.front();
    const long index = std::clamp<long>(static_cast<long>(at - rows.begin()) + offset, 0, static_cast<long>(rows.size()) - 1);
    return rows[static_cast<size_t>(index)];
}

void ContentView::moveFocus(int offset) {
    std::vector<Uuid> ids;
    for (JobRowView* row : rows_) ids.push_back(row->jobID());
    const auto target = focusTarget(ids, focusedRow_, offset);
    if (!target) return;
    for (JobRowView* row : rows_)
        if (row->jobID() == *target) {
            focusedRow_ = *target;
            row->setFocus(Qt::OtherFocusReason);
        }
}

Diagnostics ContentView::diagnostics() const {
    const ApplicationInfo& info = thisApplication();
    return Diagnostics::ofThisMachine(info.version, info.build, model_.lastErrorText());
}

void ContentView::setTargeted(bool targeted) {
    targeted_ = targeted;
    listArea_->targeted = targeted;
    performance_->setHold(targeted ? std::optional(PipHold::anticipating) : std::nullopt);
    listArea_->update();
    refreshCommands();
}

namespace {
bool carriesLocalFiles(const QMimeData* data) {
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}
}  // namespace

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (!carriesLocalFiles(event->mimeData())) return;
    event->acceptProposedAction();
    setTargeted(true);
}

void ContentView::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

// The performance goes before the system state it may own.
ContentView::~ContentView() { delete performance_; }

// The bird starts performing, and counting input, when the content first appears.
void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (mascotStarted_) return;
    mascotStarted_ = true;
    auto* scene = new PipSceneWatcher(window());
    connect(scene, &PipSceneWatcher::phaseChanged, performance_, &PipPerformance::setScenePhase);
    performance_->setScenePhase(scene->phase());
    new PipInputMonitor(*performance_, this);
    performance_->setCovered(model_.preview().has_value());
    performance_->start();
}

void ContentView::dropEvent(QDropEvent* event) {
    setTargeted(false);
    std::vector<std::string> urls;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    if (urls.empty()) return;
    // The drop is answered at once; the files are added once the drag source has let go.
    event->acceptProposedAction();
    QMetaObject::invokeMethod(this, [this, urls = std::move(urls)] { model_.add(urls); }, Qt::QueuedConnection);
}

}  // namespace zendry
