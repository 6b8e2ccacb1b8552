#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>
#include <vector>

#include "core/jobs/Uuid.hpp"
#include "core/presentation/FeedbackDraft.hpp"
#include "core/presentation/PipActivityTracker.hpp"

#include <memory>

class QAction;
class QLabel;
class QMessageBox;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace zendry {

class QueueModel;
class UpdateController;
class UpdatePill;
class WhatsNewController;
class JobRowView;
class PrivacyNote;
class ListArea;
class PipPerformance;
class PipStage;
class PipSystemState;

// The content of the one window: the header, then the empty state or the status row above the list of
// jobs, then the bottom bar with the privacy note and the window's commands.
class ContentView : public QWidget {
    Q_OBJECT

public:
    // Without a system state the bird moves as on an idle, active desktop.
    ContentView(QueueModel& model, UpdateController& updates, WhatsNewController& whatsNew, QWidget* parent = nullptr,
                PipSystemState* mascotSystem = nullptr);
    ~ContentView() override;

    // Where focus goes for an offset from the focused row: none with no rows; the first row when no
    // row, or a row no longer listed, has focus; otherwise clamped to the first and the last.
    static std::optional<Uuid> focusTarget(const std::vector<Uuid>& rows, const std::optional<Uuid>& focused, int offset);
    void moveFocus(int offset);
    // The record a feedback report carries: this build, this machine and the last failure in the list.
    Diagnostics diagnostics() const;

    bool showsEmptyState() const;
    bool showsSaveAll() const;
    bool showsClearFinished() const;
    bool isTargeted() const { return targeted_; }
    const std::optional<Uuid>& focusedRow() const { return focusedRow_; }
    // The queue's alert while it shows.
    QMessageBox* alertBox() const { return alertBox_; }
    PrivacyNote* privacyNote() const { return privacy_; }
    UpdatePill* updatePill() const { return updatePill_; }
    QPushButton* saveAllButton() const { return saveAll_; }
    std::vector<JobRowView*> rows() const { return rows_; }
    QString statusLine() const;
    // The status row's symbol ("square.and.arrow.down", "checkmark.circle.fill"), empty when none shows.
    QString phaseSymbol() const;
    QProgressBar* overallBar() const { return progress_; }
    // The one pose both birds of the window show, and the performance that writes it.
    PipStage& mascotStage() const { return *stage_; }
    PipPerformance& mascotPerformance() const { return *performance_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyleAddMore();
    void orderFocus();
    void refresh();
    void refreshCommands();
    void showAlert();
    void setTargeted(bool targeted);
    QWidget* makeHeader();
    QWidget* makeEmptyState();
    QWidget* makeJobList();
    QWidget* makeBottomBar();

    QueueModel& model_;
    UpdateController& updates_;
    UpdatePill* updatePill_ = nullptr;
    WhatsNewController& whatsNew_;
    bool targeted_ = false;
    std::optional<Uuid> focusedRow_;

    ListArea* listArea_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLabel* dropTitle_ = nullptr;
    QPushButton* addFiles_ = nullptr;
    QPushButton* addMore_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* phaseSymbol_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    // The jobs the rows have seen, so that arrivals can be told from jobs already listed.
    std::set<Uuid> knownJobs_;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<JobRowView*> rows_;
    bool rowsPending_ = false;
    PrivacyNote* privacy_ = nullptr;
    QPushButton* clearFinished_ = nullptr;
    QPushButton* saveAll_ = nullptr;
    QAction* returnAdds_ = nullptr;
    QMessageBox* alertBox_ = nullptr;

    std::unique_ptr<PipSystemState> ownMascotSystem_;
    PipStage* stage_ = nullptr;
    PipPerformance* performance_ = nullptr;
    PipActivityTracker<> activity_;
    bool mascotStarted_ = false;
};

}  // namespace zendry
