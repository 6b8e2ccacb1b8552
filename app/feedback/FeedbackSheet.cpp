/*
 * Builds a feedback dialog around one draft and keeps its widgets in step with it. Edits to the
 * kind, message, address and checkbox are written into the draft, and refresh then derives the
 * visible state from the draft, the phase and the failure sentence. Sending moves the phase from
 * writing or failed to sending, and the reply moves it on to sent or failed. Cancel, Done, Escape
 * and the hand-over to mail all end in finish, which tells the owner once. At the bottom,
 * presentFeedback ties the dialog to a flag in the queue model.
 */
#include "app/feedback/FeedbackSheet.hpp"
#include "app/common/ChromeText.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/common/AppColors.hpp"
#include "app/common/QueueAccess.hpp"
#include "app/common/SheetPresenter.hpp"
#include "app/common/SheetStyle.hpp"
#include "app/mascot/PipClock.hpp"
#include "app/mascot/PipMoment.hpp"
#include "core/text/Catalogue.hpp"
#include "core/text/Chrome.hpp"

namespace zendry {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QColor warningOrange() { return appcolors::warningInk(); }

// The parent owns the widget and the widget owns its layout. Margins are cleared because the
// surrounding column already sets the distances.
QWidget* row(QWidget* parent, int spacing) {
    auto* widget = new QWidget(parent);
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    return widget;
}

// The cast is unchecked, so pass only widgets made by row, whose layout is a QHBoxLayout.
QHBoxLayout* lineOf(QWidget* widget) { return static_cast<QHBoxLayout*>(widget->layout()); }

// One segment of the kind picker: joined to its neighbours, the chosen one filled with the accent colour.
QString segmentStyle(bool first, bool last) {
    // The accent is read once and written into the style as a fixed colour name.
    const QString accent = appcolors::accent().name();
    // Only the outer ends of the picker are rounded. Segments after the first also drop their left
    // border, so that two neighbours share one line instead of showing a double one. Of three
    // segments, the middle one has square corners and borders at the top, right and bottom.
    const QString left = first ? QStringLiteral("6px") : QStringLiteral("0");
    const QString right = last ? QStringLiteral("6px") : QStringLiteral("0");
    return QStringLiteral("QPushButton { border: 1px solid rgba(0, 0, 0, 50); %1 background: palette(button);"
                          " padding: 4px 8px; border-top-left-radius: %2; border-bottom-left-radius: %2;"
                          " border-top-right-radius: %3; border-bottom-right-radius: %3; }"
                          "QPushButton:checked { background: %4; color: white; border-color: %4; }")
        .arg(first ? QString() : QStringLiteral("border-left: none;"), left, right, accent);
}

}  // namespace

QString FeedbackSheet::detailsLine(const Diagnostics& diagnostics) {
    // Read once so that both catalogue sentences come out in the same language.
    const Language language = language::current();
    std::string line = diagnostics.line();
    if (diagnostics.lastError())
        line += catalogue::text(Chrome::feedbackDetailsLastError, {*diagnostics.lastError()}, language);
    // The closing words bring their own full stop; an error sentence's own one would double it.
    if (!line.empty() && line.back() == '.') line.pop_back();
    line += catalogue::text(Chrome::feedbackDetailsNever, language);
    return qs(line);
}

std::string FeedbackSheet::userAgent(const Diagnostics& diagnostics) {
    return "Zendry/" + diagnostics.version() + " (" + diagnostics.build() + ")";
}

// The watcher goes first: the dialog hides as it is destroyed, and the bird's system state may already be gone
// (the window it came from is being taken down).
FeedbackSheet::~FeedbackSheet() { delete scene_; }

// The draft starts as a bug report with empty message and address and the app details included.
// The diagnostics are moved into it, so later code has to read them from the draft and not from
// the parameter.
FeedbackSheet::FeedbackSheet(Diagnostics diagnostics, std::function<void()> done, const PipSystemState& system,
                             PipClock& clock, FeedbackSending sending, QWidget* parent)
    : QDialog(parent),
      done_(std::move(done)),
      sending_(std::move(sending)),
      draft_{FeedbackKind::bug, "", "", true, std::move(diagnostics)} {
    setObjectName(QStringLiteral("feedbackSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(chromeText(Chrome::feedbackTitle));
    setFixedWidth(sheetWidth);
    // Child widgets inherit this palette, so text selected in the message and address fields is
    // highlighted in the accent colour. Setting it can already trigger changeEvent, before the
    // message box exists.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, appcolors::accent());
    setPalette(tinted);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    QWidget* header = row(this, 10);
    // The bird rests until the report has arrived, then greets once.
    moment_ = new PipMoment(34, PipGesture::greeting, false, system, clock, header);
    scene_ = new PipSceneWatcher(this);
    connect(scene_, &PipSceneWatcher::phaseChanged, moment_, &PipMoment::setScenePhase);
    // The connection passes on only later changes, so the phase that holds now is handed over once
    // by hand.
    moment_->setScenePhase(scene_->phase());
    lineOf(header)->addWidget(moment_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = sheetstyle::plainLabel(chromeText(Chrome::feedbackTitle), header);
    title->setFont(sheetstyle::title(font()));
    auto* subtitle = sheetstyle::plainLabel(chromeText(Chrome::feedbackSubtitle), header);
    subtitle->setFont(sheetstyle::callout(font()));
    sheetstyle::setTextColour(subtitle, sheetstyle::secondary);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    lineOf(header)->addLayout(titles, 1);
    column->addWidget(header);

    form_ = makeForm();
    sent_ = makeSent();
    column->addWidget(form_);
    column->addWidget(sent_);
    // Has to come last: refresh uses the bird and widgets of both the form and the thanks view
    // without checking for null.
    refresh();
}

QWidget* FeedbackSheet::makeForm() {
    auto* form = new QWidget(this);
    auto* rows = new QVBoxLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);

    QWidget* picker = row(form, 0);
    auto* group = new QButtonGroup(picker);
    // Exactly one kind stays chosen: pressing a segment releases the previous one, and pressing
    // the chosen one again doesn't clear it.
    group->setExclusive(true);
    for (FeedbackKind kind : feedbackkind::allCases) {
        auto* segment = new QPushButton(qs(feedbackkind::title(kind)), picker);
        segment->setObjectName(QStringLiteral("kind-") + qs(feedbackkind::rawValue(kind)));
        segment->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
        // then take over the Enter key. The other buttons of the sheet switch this off as well,
        // which leaves the default to refresh.
        segment->setAutoDefault(false);
        // Set before the signal is connected, since the handler calls refresh and most of the
        // widgets that it needs don't exist yet. The same order is kept for the checkbox below.
        segment->setChecked(kind == draft_.kind);
        segment->setStyleSheet(segmentStyle(kind == feedbackkind::allCases.front(), kind == feedbackkind::allCases.back()));
        group->addButton(segment);
        lineOf(picker)->addWidget(segment, 1);
        // The enum value is the index, so values must stay within the array's three slots. A
        // further kind needs a larger array as well as an entry in the list of cases.
        kinds_[static_cast<size_t>(kind)] = segment;
        connect(segment, &QPushButton::toggled, this, [this, kind](bool on) {
            // A change of kind toggles two segments, the old one off and the new one on. Reacting
            // only to the one going on updates the draft once.
            if (!on) return;
            draft_.kind = kind;
            refresh();
        });
    }
    rows->addWidget(picker);

    message_ = new QPlainTextEdit(form);
    message_->setObjectName(QStringLiteral("message"));
    // Tab moves on to the next field instead of typing a tab character into the message.
    message_->setTabChangesFocus(true);
    message_->setFixedHeight(140);
    styleMessage();
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.message = message_->toPlainText().toStdString();
        refresh();
    });
    rows->addWidget(message_);

    email_ = new QLineEdit(form);
    email_->setObjectName(QStringLiteral("email"));
    email_->setPlaceholderText(chromeText(Chrome::feedbackEmail));
    connect(email_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.email = text.toStdString();
        refresh();
    });
    rows->addWidget(email_);

    auto* details = new QVBoxLayout;
    details->setSpacing(2);
    include_ = new QCheckBox(chromeText(Chrome::feedbackInclude), form);
    include_->setObjectName(QStringLiteral("includeDetails"));
    include_->setChecked(draft_.includeDiagnostics);
    connect(include_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.includeDiagnostics = on;
        refresh();
    });
    details->addWidget(include_);
    // Shown whatever the checkbox says, so the user sees what would go along.
    details_ = sheetstyle::plainLabel(detailsLine(draft_.diagnostics), form);
    details_->setObjectName(QStringLiteral("detailsLine"));
    details_->setFont(sheetstyle::caption(font()));
    sheetstyle::setTextColour(details_, sheetstyle::secondary);
    // Room for three lines of text and 2 pixels more: with a line spacing of 15 the limit is 47. A
    // long last error therefore can't stretch the sheet without bound.
    details_->setMaximumHeight(QFontMetrics(details_->font()).lineSpacing() * 3 + 2);
    // Shifts the text by the checkbox's indicator and gap, so that it starts below the checkbox's
    // label. With an indicator of 16 and a gap of 6 that is 22 pixels.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    details_->setContentsMargins(indent, 0, 0, 0);
    details->addWidget(details_);
    rows->addLayout(details);

    // Created along with the form but shown by refresh only in the failed phase, as is the mail
    // button below.
    failureRow_ = row(form, 6);
    lineOf(failureRow_)->addWidget(new GlyphView(SheetGlyph::warning, warningOrange, sheetstyle::callout(font()), failureRow_),
                                   0, Qt::AlignTop);
    failureText_ = sheetstyle::plainLabel(QString(), failureRow_);
    failureText_->setObjectName(QStringLiteral("failure"));
    failureText_->setFont(sheetstyle::callout(font()));
    sheetstyle::setTextColour(failureText_, [](const QPalette&) { return warningOrange(); });
    lineOf(failureRow_)->addWidget(failureText_, 1);
    rows->addWidget(failureRow_);

    QWidget* buttons = row(form, 8);
    mail_ = new QPushButton(chromeText(Chrome::openInMail), buttons);
    mail_->setObjectName(QStringLiteral("openInMail"));
    mail_->setAutoDefault(false);
    connect(mail_, &QPushButton::clicked, this, &FeedbackSheet::openInMail);
    lineOf(buttons)->addWidget(mail_);
    lineOf(buttons)->addStretch(1);
    cancel_ = new QPushButton(chromeText(Chrome::cancel), buttons);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    // Cancel goes to finish, which leaves it to the owner's callback to take the sheet down.
    connect(cancel_, &QPushButton::clicked, this, &FeedbackSheet::finish);
    lineOf(buttons)->addWidget(cancel_);
    send_ = new QPushButton(chromeText(Chrome::send), buttons);
    send_->setObjectName(QStringLiteral("send"));
    send_->setAutoDefault(false);
    sheetstyle::makeProminent(send_);
    connect(send_, &QPushButton::clicked, this, &FeedbackSheet::send);
    lineOf(buttons)->addWidget(send_);
    rows->addWidget(buttons);
    return form;
}

void FeedbackSheet::styleMessage() {
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12f);
    // The colour goes in as #AARRGGBB; the plain form of the name would leave out the alpha and
    // draw the border at full strength.
    message_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(base); border: 1px solid %1;"
                                           " border-radius: 6px; padding: 6px; }")
                                .arg(border.name(QColor::HexArgb)));
}

void FeedbackSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The border colour is baked into the style sheet as text, so it must be rebuilt when the
    // palette changes, for example on a switch between light and dark. The null check covers the
    // palette set in the constructor, before makeForm has run.
    if (event->type() == QEvent::PaletteChange && message_) styleMessage();
}

QWidget* FeedbackSheet::makeSent() {
    auto* sent = new QWidget(this);
    auto* rows = new QVBoxLayout(sent);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);
    QWidget* thanks = row(sent, 6);
    lineOf(thanks)->addWidget(new GlyphView(SheetGlyph::checkmark, appcolors::savingGreen, font(), thanks), 0,
                              Qt::AlignTop);
    // Left empty here because the wording comes from the draft; refresh fills it in.
    thanks_ = sheetstyle::plainLabel(QString(), thanks);
    thanks_->setObjectName(QStringLiteral("thanks"));
    sheetstyle::setTextColour(thanks_, [](const QPalette&) { return appcolors::savingGreen(); });
    lineOf(thanks)->addWidget(thanks_, 1);
    rows->addWidget(thanks);
    QWidget* buttons = row(sent, 8);
    lineOf(buttons)->addStretch(1);
    doneButton_ = new QPushButton(chromeText(Chrome::done), buttons);
    doneButton_->setObjectName(QStringLiteral("done"));
    doneButton_->setAutoDefault(false);
    sheetstyle::makeProminent(doneButton_);
    connect(doneButton_, &QPushButton::clicked, this, &FeedbackSheet::finish);
    lineOf(buttons)->addWidget(doneButton_);
    rows->addWidget(buttons);
    return sent;
}

void FeedbackSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The cursor starts in the message box, except after sending, when the form that holds the box
    // is hidden.
    if (phase_ != Phase::sent) message_->setFocus(Qt::OtherFocusReason);
}

// The phase and its sentence change together. Leaving out the second argument clears the sentence,
// so a new attempt doesn't carry the old failure along.
void FeedbackSheet::setPhase(Phase phase, QString failure) {
    phase_ = phase;
    failure_ = std::move(failure);
    refresh();
}

// Sets everything that depends on the draft or the phase from scratch, so it may be called after
// any change and in any order. The draft's problem, if there is one, both blocks Send and becomes
// its tooltip, which tells the user what is still wanted.
void FeedbackSheet::refresh() {
    const std::optional<std::string> problem = draft_.problem();
    message_->setPlaceholderText(chromeText(draft_.kind == FeedbackKind::bug ? Chrome::feedbackBugPlaceholder
                                                                          : Chrome::feedbackIdeaPlaceholder));
    const bool sending = phase_ == Phase::sending;
    send_->setText(chromeText(sending ? Chrome::sending : Chrome::send));
    send_->setEnabled(!problem && !sending);
    send_->setToolTip(problem ? qs(*problem) : chromeText(Chrome::sendHelp));
    failureRow_->setVisible(phase_ == Phase::failed);
    failureText_->setText(failure_);
    mail_->setVisible(phase_ == Phase::failed);
    const bool sent = phase_ == Phase::sent;
    form_->setVisible(!sent);
    sent_->setVisible(sent);
    // A dialog has one default button: Send while writing, Done once sent.
    (sent ? doneButton_ : send_)->setDefault(true);
    thanks_->setText(qs(draft_.thanks()));
    moment_->setCued(sent);
    // Measured last, since the height depends on which parts are visible and on the texts set
    // above. Hidden widgets take no room in the layout, so the sheet shrinks once the form gives
    // way to the thanks view and grows when the failure row appears.
    setFixedHeight(layout()->totalHeightForWidth(sheetWidth));
}

void FeedbackSheet::send() {
    // The button is disabled in the first and last of these cases, but this method is public and
    // can be called without it. The failed phase isn't listed, so the same draft can be sent
    // again.
    if (phase_ == Phase::sending || phase_ == Phase::sent || draft_.problem()) return;
    setPhase(Phase::sending);
    std::string body;
    try {
        // A body that can't be built ends in the failed phase with the network sentence, so the
        // user can still try again or choose mail.
        body = draft_.body();
    } catch (const std::exception&) {
        setPhase(Phase::failed, chromeText(Chrome::feedbackFailedNetwork));
        return;
    }
    // The body is complete at this point, so edits made while it is on its way don't change what
    // is sent. The user agent carries the version and build whatever the checkbox says.
    feedbacktransfer::send(sending_, std::move(body), userAgent(draft_.diagnostics), this, [this](FeedbackReply reply) {
        // Both failures keep the draft and the form and differ only in their sentence. Success
        // swaps the form for the thanks view and lets the bird greet.
        switch (reply) {
            case FeedbackReply::accepted: setPhase(Phase::sent); return;
            case FeedbackReply::refused: setPhase(Phase::failed, chromeText(Chrome::feedbackFailedStatus)); return;
            case FeedbackReply::unreachable: setPhase(Phase::failed, chromeText(Chrome::feedbackFailedNetwork)); return;
        }
    });
}

// The mail program is started detached, so it runs on independently of this application, and the
// sheet finishes without waiting for it.
void FeedbackSheet::openInMail() {
    // One argument and no shell: the link is already percent-encoded, so nothing in it reads as an option or a word.
    QProcess::startDetached(QStringLiteral("xdg-open"), {qs(draft_.mailURL())});
    finish();
}

void FeedbackSheet::finish() {
    if (finished_) return;
    // Set before the callback runs, because the callback may close the sheet and so lead back here
    // through reject. The second call then returns at once, and the owner hears of the end only
    // once.
    finished_ = true;
    if (done_) done_();
}

// Qt calls this for Escape and for closing the window. The owner is told first, then the dialog
// hides.
void FeedbackSheet::reject() {
    finish();
    QDialog::reject();
}

SheetPresenter* presentFeedback(QWidget& window, QueueAccess& model, std::function<Diagnostics()> diagnostics,
                                const PipSystemState& system) {
    // Serves both as the sheet's done callback and as the presenter's own close action, so either
    // way the flag in the model is cleared. The closures hold the model and the system state by
    // reference, so both must outlive the presenter.
    const auto close = [&model] { model.setShowsFeedback(false); };
    auto* presenter = new SheetPresenter(
        window, [&model] { return model.showsFeedback(); },
        [diagnostics = std::move(diagnostics), close, &system](QWidget& over) -> QDialog* {
            // The diagnostics function is called for each new sheet, so a last error that arose
            // since the previous opening is included.
            return new FeedbackSheet(diagnostics(), close, system, SteadyPipClock::shared(),
                                     FeedbackSending::application(), &over);
        },
        close);
    model.onShowsFeedbackChanged(presenter, [presenter] { presenter->refresh(); });
    // The subscription reports only changes, so this call covers a flag that is already set when
    // the presenter is made.
    presenter->refresh();
    return presenter;
}

}  // namespace zendry
