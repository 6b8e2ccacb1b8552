#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

#include "app/feedback/FeedbackTransfer.hpp"
#include "core/presentation/FeedbackDraft.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zendry {

class PipClock;
class PipMoment;
class PipSceneWatcher;
class PipSystemState;
class QueueAccess;
class SheetPresenter;

// The sheet in which the user writes a report, may leave an address, chooses whether the app details go along,
// and sends it; after a failure the same report can go by email instead.
class FeedbackSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 500;

    enum class Phase { writing, sending, sent, failed };

    FeedbackSheet(Diagnostics diagnostics, std::function<void()> done, const PipSystemState& system, PipClock& clock,
                  FeedbackSending sending = FeedbackSending::application(), QWidget* parent = nullptr);
    ~FeedbackSheet() override;

    // "Zendry 1.2 (34) · <system> · <model>", the last error when there is one, then what is never sent.
    static QString detailsLine(const Diagnostics& diagnostics);
    // "Zendry/<version> (<build>)", whether or not the details go along.
    static std::string userAgent(const Diagnostics& diagnostics);

    Phase phase() const { return phase_; }
    // The failed phase's sentence, in the language of the moment it failed.
    const QString& failure() const { return failure_; }
    const FeedbackDraft& draft() const { return draft_; }

    // Sends the current draft; a press of the send button.
    void send();
    // Hands the report to the user's mail program and closes.
    void openInMail();

    QPushButton* kindButton(FeedbackKind kind) const { return kinds_[static_cast<size_t>(kind)]; }
    QPlainTextEdit* messageEditor() const { return message_; }
    QLineEdit* emailField() const { return email_; }
    QCheckBox* includeBox() const { return include_; }
    QLabel* detailsLabel() const { return details_; }
    QLabel* failureLabel() const { return failureText_; }
    QLabel* thanksLabel() const { return thanks_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* mailButton() const { return mail_; }
    QPushButton* doneButton() const { return doneButton_; }
    PipMoment* moment() const { return moment_; }

    // Escape and closing the sheet are Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeForm();
    // The message box's faint border, from the text colour of the moment.
    void styleMessage();
    QWidget* makeSent();
    void setPhase(Phase phase, QString failure = {});
    void refresh();
    void finish();

    std::function<void()> done_;
    FeedbackSending sending_;
    FeedbackDraft draft_;
    Phase phase_ = Phase::writing;
    QString failure_;
    bool finished_ = false;

    PipMoment* moment_ = nullptr;
    PipSceneWatcher* scene_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* sent_ = nullptr;
    std::array<QPushButton*, 3> kinds_{};
    QPlainTextEdit* message_ = nullptr;
    QLineEdit* email_ = nullptr;
    QCheckBox* include_ = nullptr;
    QLabel* details_ = nullptr;
    QWidget* failureRow_ = nullptr;
    QLabel* failureText_ = nullptr;
    QLabel* thanks_ = nullptr;
    QPushButton* mail_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};

// Shows the sheet over the window while the queue asks for it; `diagnostics` is read as the sheet opens.
SheetPresenter* presentFeedback(QWidget& window, QueueAccess& model, std::function<Diagnostics()> diagnostics,
                                const PipSystemState& system);

}  // namespace zendry
