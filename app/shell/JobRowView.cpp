/*
 * Shows one job of the list as a row and turns clicks, keys, drags, menu picks and accessibility
 * actions into calls on the queue model. Data comes in through setJob(), which drops an unchanged
 * job and otherwise rewrites the labels, the progress bar and the buttons from the job, its
 * presentation and the model's answers. Input goes out under id_, the job set last. The hover flag
 * and the keyboard focus together decide the remove button's opacity and the background, so the
 * handlers that change either one refresh both.
 */
#include "app/shell/JobRowView.hpp"
#include "app/common/ChromeText.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/common/AppColors.hpp"
#include "app/common/SheetStyle.hpp"
#include "app/common/SymbolIcons.hpp"
#include "app/shell/ActivityBar.hpp"
#include "app/shell/FileThumbnail.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "core/files/PathName.hpp"
#include "core/jobs/Publication.hpp"
#include "core/presentation/PreviewChoices.hpp"
#include "core/presentation/RowPresentation.hpp"
#include "core/presentation/RowSpeech.hpp"
#include "core/sentences/ErrorFallback.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"
#include "core/text/Phrase.hpp"
#include "core/video/VideoShare.hpp"

namespace zendry {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The name the chosen copy gets when saved beside its original at the first try.
std::optional<std::string> copyName(const Job& job) {
    const auto candidate = job.chosenCandidate();
    if (!candidate) return std::nullopt;
    // Without an artifact the path ends in an empty name, so the extension below comes out empty
    // too.
    const auto artifact = candidate->result.artifact ? candidate->scratch / *candidate->result.artifact
                                                     : candidate->scratch / "";
    // The extension comes with its dot and is passed on without it: ".webp" becomes "webp".
    std::string extension = artifact.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return publication::copyName(job.source.filename().string(), extension, 0, publication::Naming::besideOriginal);
}

// Sizes are relative to the font passed in, so the row follows the application's font: 12 points
// at a factor of 0.85 give 10.2.
QFont scaled(QFont font, double factor, QFont::Weight weight) {
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// The row as one accessible element: its summary, its state and the two named actions.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(JobRowView* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    JobRowView* row() const { return static_cast<JobRowView*>(widget()); }
    // Name and value are asked of the row at each call, so nothing here needs updating when the
    // job changes.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->accessibleLabel();
        if (t == QAccessible::Value) return row()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    // An action's translated title doubles as its identifier, which is why the localized name and
    // description hand it back as it is.
    QStringList actionNames() const override { return row()->accessibleActions(); }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override {
        // The title is looked up in the list as it stands now. The first entry changes from cancel
        // to remove once the job's work is finished; a title no longer listed gives -1 and does
        // nothing.
        const int index = static_cast<int>(row()->accessibleActions().indexOf(name));
        if (index >= 0) row()->performAccessibleAction(index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Null lets Qt go on to other factories, so other widgets keep their usual interfaces. The class
// name carries its namespace, as the meta-object reports it.
QAccessibleInterface* rowAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("zendry::JobRowView") && object && object->isWidgetType())
        return new RowAccessible(static_cast<JobRowView*>(object));
    return nullptr;
}

}  // namespace

JobRowView::JobRowView(const Job& job, QueueModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      job_(job),
      thumbnail_(new FileThumbnail(this)),
      name_(new QLabel(this)),
      detail_(new QLabel(this)),
      offer_(new QPushButton(this)),
      result_(new QWidget(this)),
      size_(new QLabel(result_)),
      saving_(new QLabel(result_)),
      tag_(new QLabel(this)),
      progress_(new ActivityBar(this)),
      cancel_(new QPushButton(chromeText(Chrome::cancel), this)),
      preview_(new QPushButton(chromeText(Chrome::preview), this)),
      save_(new QPushButton(chromeText(Chrome::save), this)),
      remove_(new QPushButton(symbolicons::icon("xmark.circle.fill", sheetstyle::tertiary(QApplication::palette())),
                              QString(), this)),
      reveal_(new QPushButton(symbolicons::icon("magnifyingglass"), chromeText(Chrome::showInFinder), this)) {
    // The factory counts for the whole process, so the static initialiser installs it with the
    // first row and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessibleFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(thumbnail_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    name_->setFont(scaled(name_->font(), 1.0, QFont::Medium));
    name_->setTextFormat(Qt::PlainText);
    name_->setMinimumWidth(40);
    // An ignored width gives the name whatever room is left, and a newly shortened text asks for
    // no other width; otherwise eliding could feed back into the layout.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QFont caption = scaled(detail_->font(), 0.85, QFont::Normal);
    detail_->setFont(caption);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setForegroundRole(QPalette::PlaceholderText);
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // At most two lines of the detail, measured by fitDetail: asking a selectable label for its height
    // at a width lays out a whole text document, and fifty rows would do so on every layout pass.
    QSizePolicy detailPolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    detailPolicy.setHeightForWidth(false);
    detail_->setSizePolicy(detailPolicy);
    detail_->installEventFilter(this);
    name_->installEventFilter(this);
    offer_->setFlat(true);
    offer_->setFont(caption);
    offer_->setCursor(Qt::PointingHandCursor);
    offer_->setToolTip(chromeText(Chrome::rowOfferHelp));
    texts->addWidget(name_);
    texts->addWidget(detail_);
    texts->addWidget(offer_, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    // Both labels of this column are children of result_, so hiding result_ hides the pair.
    auto* resultColumn = new QVBoxLayout(result_);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(1);
    size_->setFont(scaled(size_->font(), 1.25, QFont::DemiBold));
    size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    saving_->setFont(scaled(saving_->font(), 0.85, QFont::DemiBold));
    saving_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Gives the offer and the saving their first colours; later palette changes repeat the call.
    restyle();
    resultColumn->addWidget(size_);
    resultColumn->addWidget(saving_);
    result_->setMinimumWidth(70);
    row->addWidget(result_, 0, Qt::AlignVCenter);
    tag_->setFont(scaled(tag_->font(), 0.85, QFont::DemiBold));
    row->addWidget(tag_, 0, Qt::AlignVCenter);

    progress_->setFixedWidth(64);
    progress_->setMaximumHeight(8);
    row->addWidget(progress_, 0, Qt::AlignVCenter);
    for (QPushButton* button : {cancel_, preview_, save_, reveal_}) row->addWidget(button, 0, Qt::AlignVCenter);
    // Drawn flat in the accent: the style's own gradient would lighten it under the white words.
    sheetstyle::makeProminent(save_);
    remove_->setFlat(true);
    remove_->setToolTip(chromeText(Chrome::removeFromList));
    remove_->setIconSize(QSize(18, 18));
    remove_->setFixedSize(24, 24);
    // Shown only on hover or focus, but always keeping its place.
    remove_->setGraphicsEffect(new QGraphicsOpacityEffect(remove_));
    QSizePolicy keep = remove_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    remove_->setSizePolicy(keep);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    // The buttons take no focus, so a click on one leaves it with the row, whose key handling and
    // focus ring depend on it.
    for (QPushButton* button : {cancel_, preview_, save_, remove_, reveal_, offer_}) button->setFocusPolicy(Qt::NoFocus);

    // These handlers read id_ when clicked, so they act on the job set last, not on the one the
    // row was built with.
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancelJob(id_); });
    connect(preview_, &QPushButton::clicked, this, [this] { model_.setPreview(id_); });
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(id_); });
    connect(remove_, &QPushButton::clicked, this, [this] { model_.removeJob(id_); });
    connect(reveal_, &QPushButton::clicked, this, [this] { model_.save(id_); });
    connect(offer_, &QPushButton::clicked, this, [this] {
        // All three in one go: ask for the JPEG, make it the chosen copy, open the preview.
        const Uuid id = id_;
        // The local id keeps all three calls on one job, even if the row is given another in
        // between.
        model_.request(Alternative::jpeg, id);
        model_.choose(PreviewSlot::of(Alternative::jpeg), id);
        model_.setPreview(id);
    });
    // The initialiser list has already made job_ equal to job, so it is hasJob_ that lets this
    // first call past the early return in setJob().
    setJob(job);
}

// Sets every widget for the job, hiding the ones it does not need, because the row may have shown
// another state before and nothing of that may stay behind.
void JobRowView::setJob(const Job& job) {
    // Every publication of the list reaches every row; one whose job is as it was has nothing to redo.
    if (hasJob_ && job == job_) return;
    hasJob_ = true;
    job_ = job;
    id_ = job.id;
    const Language language = language::current();
    // The words come from the presented form; the id, the state and the file name are taken from
    // the job as given.
    const Job presented = errorfallback::presented(job);
    const RowPresentation row = RowPresentation::of(presented, language);
    const RowSpeech speech = RowSpeech::of(presented, language);
    const std::string fileName = job.source.filename().string();
    // Cheap on a progress step: the thumbnail starts no new work while the path stays the same.
    thumbnail_->setFile(job.source, isPDFName(fileName), videoshare::isVideoName(fileName));

    // Kept apart from the label, whose own text may be shortened and could not be widened again.
    fullName_ = qs(fileName);
    elideName();
    detail_->setText(qs(row.detail.value_or("")));
    detail_->setVisible(row.detail && !row.detail->empty());
    // Measures the text the label holds now, so it has to follow setText().
    fitDetail();
    offer_->setVisible(row.shareOffer.has_value());
    offer_->setText(qs(row.shareOffer.value_or("")));
    // The spoken wording comes first, then the visible one, then an empty name.
    offer_->setAccessibleName(qs(speech.shareOffer.value_or(row.shareOffer.value_or(""))));

    result_->setVisible(row.resultSize.has_value());
    size_->setText(qs(row.resultSize.value_or("")));
    saving_->setText(qs(row.saving.value_or("")));
    saving_->setVisible(row.saving.has_value());
    result_->setAccessibleName(qs(speech.result.value_or(row.resultSize.value_or(""))));
    // The size takes precedence: a job with both a result size and a tag shows only the size.
    const bool showsTag = !row.resultSize && row.tag;
    tag_->setVisible(showsTag);
    if (showsTag) {
        tag_->setText(qs(rowtag::title(*row.tag, language)));
        const QColor ink = *row.tag == RowPresentation::Tag::failed ? appcolors::warningInk()
                                                                    : palette().color(QPalette::PlaceholderText);
        // The pill is filled with its own ink at 12 percent. The style sheet takes alpha on a
        // scale up to 255, so about 30 is written into it.
        QColor fill = ink;
        fill.setAlphaF(0.12f);
        tag_->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,%5); padding: 3px 8px; border-radius: 9px;")
                                .arg(ink.name())
                                .arg(fill.red())
                                .arg(fill.green())
                                .arg(fill.blue())
                                .arg(fill.alpha()));
    }

    const JobState state = job.state;
    const bool running = state == JobState::running;
    progress_->setVisible(running);
    progress_->setAccessibleName(qs(catalogue::text(Chrome::compressingFile, {fileName}, language)));
    if (running && row.fraction) {
        progress_->setRange(0, 1000);
        // A thousand steps move the bar more finely than percents would: a fraction of 0.456 sets
        // 456.
        progress_->setValue(static_cast<int>(std::lround(*row.fraction * 1000)));
        // Cut to a whole percent and held at 99: 0.456 is spoken as 45, while 0.999 and 1.0 both
        // give 99, so a job still running is not announced as complete.
        const int64_t spoken = static_cast<int64_t>(std::min(*row.fraction * 100, 99.0));
        progress_->setAccessibleDescription(qs(catalogue::text(Chrome::percentSpoken, {spoken}, language)));
    } else {
        // A running job without a known fraction lands here, and so does any job that is not
        // running, whose bar is hidden.
        progress_->setRange(0, 0);  // busy
        progress_->setAccessibleDescription(QString());
    }
    cancel_->setVisible(state == JobState::queued || running);
    cancel_->setAccessibleName(qs(speech.cancel));
    // Done but not yet saved. Such a row has the remove button, and preview and save if the model
    // allows them; a saved one has only the reveal button, a queued or running one only cancel.
    const bool settled = jobstate::isDone(state) && state != JobState::saved;
    preview_->setVisible(settled && model_.offersACopy(id_));
    preview_->setAccessibleName(qs(speech.preview));
    const bool canSave = model_.canSave(id_);
    save_->setVisible(settled && canSave);
    save_->setAccessibleName(qs(speech.save));
    save_->setToolTip(qs(savehint::one(copyName(job), language)));
    remove_->setVisible(settled);
    remove_->setAccessibleName(qs(speech.remove));
    reveal_->setVisible(state == JobState::saved);
    reveal_->setAccessibleName(qs(speech.showCopy));

    // Goes on the two widgets a drag can start from; the empty text clears an earlier hint once
    // there is nothing to drag.
    const QString dragHelp = canSave ? chromeText(Chrome::dragCopyHelp) : QString();
    thumbnail_->setToolTip(dragHelp);
    name_->setToolTip(dragHelp);
    refreshRemoveButton();
    update();
}

// Cuts in the middle, so the start of the name and its extension both stay readable. The floor of
// 40 is the label's minimum width.
void JobRowView::elideName() {
    name_->setText(name_->fontMetrics().elidedText(fullName_, Qt::ElideMiddle, std::max(name_->width(), 40)));
}

// Fixes the height at that of the wrapped text, kept between one line and two, plus 2 pixels. With
// a font height of 15 and a line spacing of 16, text needing 15 gets 17, and text needing 47 is
// held at 31 and gets 33. Empty text still counts as one line. The result depends on the width and
// the text alone, so the resize it causes leads to the same height and ends there.
void JobRowView::fitDetail() {
    const QFontMetrics metrics = detail_->fontMetrics();
    const int width = std::max(detail_->width(), 40);
    const int needed = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, detail_->text()).height();
    detail_->setFixedHeight(std::clamp(needed, metrics.height(), metrics.lineSpacing() + metrics.height()) + 2);
}

// Only watches: the labels still receive their events.
bool JobRowView::eventFilter(QObject* watched, QEvent* event) {
    // The name's and the detail's widths come from the row's layout, after the row itself was resized, and
    // change without it when the buttons beside them come and go.
    if (watched == name_ && event->type() == QEvent::Resize) elideName();
    if (watched == detail_ && event->type() == QEvent::Resize) fitDetail();
    return QWidget::eventFilter(watched, event);
}

// Works by opacity, apart from the visibility setJob() decides by state. The cast relies on the
// constructor having installed an opacity effect; another kind of effect there would break it.
void JobRowView::refreshRemoveButton() {
    static_cast<QGraphicsOpacityEffect*>(remove_->graphicsEffect())->setOpacity(hovering_ || hasFocus() ? 1.0 : 0.0);
}

QString JobRowView::detailText() const { return detail_->text(); }
QString JobRowView::sizeText() const {
    // This and the readers below ask isHidden(), which tells what setJob() decided. isVisible()
    // would say no for everything until the window itself is on screen.
    if (result_->isHidden()) return {};
    return saving_->isHidden() ? size_->text() : size_->text() + QStringLiteral("  ") + saving_->text();
}
QString JobRowView::tagText() const { return tag_->isHidden() ? QString() : tag_->text(); }
bool JobRowView::showsProgress() const { return !progress_->isHidden(); }

QStringList JobRowView::visibleButtons() const {
    QStringList titles;
    for (QPushButton* button : {cancel_, preview_, save_, reveal_})
        if (!button->isHidden()) titles << button->text();
    // The remove button has an icon and no text, so this sign stands for it. It is listed even
    // while faded out.
    if (!remove_->isHidden()) titles << QStringLiteral("×");
    return titles;
}

// Worked out from job_ at each call, so the speech follows both the job and the current language.
QString JobRowView::accessibleLabel() const { return qs(RowSpeech::of(errorfallback::presented(job_), language::current()).summary); }
QString JobRowView::accessibleValue() const { return qs(RowSpeech::of(errorfallback::presented(job_), language::current()).state); }

// The order is a contract with performAccessibleAction(): index 0 cancels or removes, index 1
// shows the original.
QStringList JobRowView::accessibleActions() const {
    const RowSpeech speech = RowSpeech::of(errorfallback::presented(job_), language::current());
    return {qs(jobstate::isUnfinishedWork(job_.state) ? speech.cancel : speech.remove), chromeText(Chrome::showOriginalInFinder)};
}

void JobRowView::performAccessibleAction(int index) {
    // One call serves both titles of the first action; the Delete and Backspace keys use it as
    // well.
    if (index == 0) model_.remove(id_);
    if (index == 1) model_.revealOriginal(id_);
}

// The actions hold the id as it is now, not the row's later one: a pick made after setJob()
// brought another job still goes to the job the menu was opened for. The row is the menu's parent
// and the receiver of its actions, so both end with the row.
QMenu* JobRowView::makeContextMenu() {
    auto* menu = new QMenu(this);
    const Uuid id = id_;
    QueueModel* model = &model_;
    if (model_.offersACopy(id)) menu->addAction(chromeText(Chrome::preview), this, [model, id] { model->setPreview(id); });
    if (model_.canSave(id)) {
        QAction* save = menu->addAction(chromeText(Chrome::save), this, [model, id] { model->save(id); });
        save->setToolTip(qs(savehint::one(copyName(job_), language::current())));
        // The last argument is what sets this apart from the plain save above.
        menu->addAction(chromeText(Chrome::saveTo), this, [model, id] { model->save(id, std::nullopt, true); });
    }
    if (job_.state == JobState::saved)
        menu->addAction(chromeText(Chrome::showCopyInFinder), this, [model, id] { model->save(id); });
    menu->addAction(chromeText(Chrome::showOriginalInFinder), this, [model, id] { model->revealOriginal(id); });
    menu->addSeparator();
    // One of these two is always offered. A saved job can be removed here although its row shows
    // no remove button.
    if (jobstate::isDone(job_.state))
        menu->addAction(chromeText(Chrome::removeFromList), this, [model, id] { model->removeJob(id); });
    else
        menu->addAction(chromeText(Chrome::cancel), this, [model, id] { model->cancelJob(id); });
    menu->setToolTipsVisible(true);
    return menu;
}

void JobRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    // popup() returns at once, so the menu has to outlive this method; deleting it on close keeps
    // menus from piling up under the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void JobRowView::openPreview() {
    if (model_.offersACopy(id_)) model_.setPreview(id_);
}

void JobRowView::mouseDoubleClickEvent(QMouseEvent*) { openPreview(); }

void JobRowView::mousePressEvent(QMouseEvent* event) {
    // A press of another button clears the flag, so only the left one can begin a drag.
    pressed_ = event->button() == Qt::LeftButton;
    pressAt_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void JobRowView::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    // The distance is across plus down: with a start distance of 10, a move of 6 and 3 still
    // counts as a click, and 6 and 4 goes on.
    if ((event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // Only the thumbnail and the name carry the copy out.
    const QPoint at = pressAt_;
    const bool onSource = thumbnail_->geometry().contains(at) || name_->geometry().contains(at);
    // Cleared before the drag runs, and also when the press was elsewhere: one press starts at
    // most one drag, and it is the place of the press that counts, not where the pointer has got
    // to.
    pressed_ = false;
    if (onSource) startDrag();
}

std::unique_ptr<QMimeData> JobRowView::makeDragData() {
    // Asked first, so no copy is made for a job that cannot be saved.
    if (!model_.canSave(id_)) return nullptr;
    // A fresh copy in a fresh folder for every drag; a failed copy drags nothing.
    const auto copy = model_.dragCopy(id_);
    if (!copy) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(copy->string()))});
    return data;
}

void JobRowView::startDrag() {
    // The copy is made before the drag's own event loop starts.
    auto data = makeDragData();
    if (!data) return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, hence the release.
    drag->setMimeData(data.release());
    // While the row has only a symbol, the drag keeps its default look.
    if (thumbnail_->hasPicture()) drag->setPixmap(thumbnail_->grab());
    drag->exec(Qt::CopyAction);
}

void JobRowView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    refreshRemoveButton();
    update();
}

void JobRowView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    refreshRemoveButton();
    update();
}

void JobRowView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Reports the job by id, which stays meaningful even when the rows change.
    emit focused(id_);
    refreshRemoveButton();
    update();
}

// Qt has already moved the focus by now, so hasFocus() is false and the button fades unless the
// pointer is over the row.
void JobRowView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    refreshRemoveButton();
    update();
}

// Only child widgets are changed, so the row gets no further palette event from this and event()
// does not call it in a loop.
void JobRowView::restyle() {
    offer_->setStyleSheet(QStringLiteral("text-align: left; padding: 0; border: none; color: %1;")
                              .arg(appcolors::accentInk().name()));
    QPalette green = saving_->palette();
    green.setColor(QPalette::WindowText, appcolors::savingGreen());
    saving_->setPalette(green);
}

bool JobRowView::event(QEvent* event) {
    // A new appearance: the colours set here by hand follow it.
    if (event->type() == QEvent::PaletteChange) {
        restyle();
        if (!tag_->isHidden()) setJob(job_);  // the tag's ink
    }
    // The row's own keys come to it before any of the window's shortcuts for the same keys.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting this event makes Qt deliver the key as an ordinary press, which
        // keyPressEvent() then handles, instead of firing a shortcut.
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries a modifier of its own, which must not count; with Ctrl, Shift
        // or another modifier held, the key is left to the shortcuts.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (plain) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void JobRowView::keyPressEvent(QKeyEvent* event) {
    // Each key acts on key down and again on every repeat; one not handled goes on to the window.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain) {
        switch (event->key()) {
        case Qt::Key_Space:
            // With no copy to preview, Space is not used up here and goes on to the window.
            if (model_.offersACopy(id_)) {
                model_.setPreview(id_);
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A false answer means the key was not used, so Return goes on to the window as well.
            if (model_.primary(id_)) return;
            break;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            model_.remove(id_);
            return;
        case Qt::Key_Up:
            // A row does not know its neighbours: it asks for a step, -1 for up and 1 for down,
            // and leaves the ends of the list to the receiver.
            emit moveFocus(-1);
            return;
        case Qt::Key_Down:
            emit moveFocus(1);
            return;
        default:
            // Catches a delete that arrives as the DEL character under some other key code.
            if (event->text() == QStringLiteral("\x7f")) {
                model_.remove(id_);
                return;
            }
        }
    }
    // Key events arrive accepted; only ignoring one passes it on to the parent widgets.
    event->ignore();
}

void JobRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Focus wins over hover, so the two tints are not laid over each other.
    const bool focusedRow = hasFocus();
    if (focusedRow) {
        QColor fill = appcolors::accent();
        fill.setAlphaF(0.10f);
        painter.fillRect(rect(), fill);
        QColor ring = appcolors::accent();
        ring.setAlphaF(0.60f);
        painter.setPen(QPen(ring, 1.5));
        // Inset by half the pen's width of 1.5, so the whole stroke stays inside: in a row 400
        // wide its centre runs from 0.75 to 399.25.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    } else if (hovering_) {
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.04f);
        painter.fillRect(rect(), fill);
    }
    // The separator lines up with the text column.
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.10f);
    painter.setPen(QPen(line, 1));
    // 62 is the left margin of 16, the thumbnail's 32 and the spacing of 14; a change to one of
    // them has to be repeated here. The half pixel puts the line on the bottom pixel row: at a
    // height of 60 it covers 59 to 60.
    painter.drawLine(QPointF(62, height() - 0.5), QPointF(width(), height() - 0.5));
}

}  // namespace zendry
