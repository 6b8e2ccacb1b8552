#pragma once

#include <QDialog>
#include <QPointer>
#include <QSizeF>

#include <optional>
#include <vector>

#include "app/compare/ComparisonPair.hpp"
#include "app/compare/PreviewRenderer.hpp"
#include "core/jobs/Job.hpp"
#include "core/presentation/PreviewChoices.hpp"
#include "core/presentation/PreviewComparison.hpp"

class QLabel;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;
class QProgressBar;

namespace zendry {

class ComparisonView;
class InspectorPanel;
class VideoComparisonView;
class QueueAccess;

// One job's copy against its original, over the main window: which copy is shown and saved, the
// comparison with its inspector, the page stepper and Save. Everything shown is recomputed from the
// queue model whenever it publishes; the sheet keeps no copy of the job.
class PreviewSheet : public QDialog {
    Q_OBJECT
public:
    // The identity of a load: a change of either field starts a new one and gives up the old.
    struct LoadKey {
        std::optional<PreviewSlot> showing;
        int64_t page = 0;
        bool operator==(const LoadKey&) const = default;
    };

    PreviewSheet(Uuid jobID, QueueAccess& model, QWidget* parent = nullptr);
    ~PreviewSheet() override;

    // The job shown, or a placeholder at "/" once it has left the queue.
    Job job() const;
    const Uuid& jobID() const { return jobID_; }
    PreviewChoices choices() const;
    std::optional<Candidate> videoCandidate() const;

    const std::optional<ComparisonPair>& pair() const { return pair_; }
    bool loading() const { return loading_; }
    const PreviewComparison& comparison() const { return comparison_; }
    const std::optional<PreviewSlot>& requested() const { return requested_; }
    bool sideBySide() const { return sideBySide_; }
    void setSideBySide(bool sideBySide);
    void step(int by);
    // Runs the choice at this position of the list, as its button does.
    void pick(size_t index);
    // Saves the shown copy; closes the sheet when that worked.
    bool save();
    int loadsStarted() const { return loadsStarted_; }

    ComparisonView* comparisonView() const { return comparisonView_; }
    // The video comparison while a video copy is shown, made anew for each copy.
    VideoComparisonView* videoView() const { return videoView_; }
    InspectorPanel* inspector() const { return inspector_; }
    QLabel* title() const { return title_; }
    QLabel* pageText() const { return pageText_; }
    QLabel* caption() const { return caption_; }
    QLabel* savesAs() const { return savesAs_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    std::vector<QPushButton*> choiceButtons() const { return choiceButtons_; }
    // Which of the area's views shows: "video", "comparison", "spinner" or "empty".
    QString areaShowing() const;
    // The words of the empty area.
    QString emptyText() const;

signals:
    // A load has ended (cancelled or not); for tests and the benchmark.
    void loadEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Run;

    void refresh();
    void rebuildChoices(const PreviewChoices& choices);
    void startLoad();
    void finish(const std::shared_ptr<Run>& run, std::optional<ComparisonPair> result);
    static void deliver(QPointer<PreviewSheet> self, std::shared_ptr<Run> run, std::optional<ComparisonPair> result);
    void loadPdf(const std::shared_ptr<Run>& run, const Candidate& candidate, const Job& job);
    void loadPdfPage(const std::shared_ptr<Run>& run, const Candidate& candidate, const std::filesystem::path& original,
                     const std::filesystem::path& copy);
    void loadImage(const std::shared_ptr<Run>& run, const Candidate& candidate, const Job& job);
    // The job as the queue holds it now, read in place; valid until the queue next publishes.
    const Job& current() const;
    PreviewChoices choicesFor(const Job& job) const;
    static std::optional<Candidate> videoCandidateOf(const Job& job, const PreviewChoices& choices);
    LoadKey key(const PreviewChoices& choices) const;

    Uuid jobID_;
    Job placeholder_;
    QueueAccess& model_;
    PreviewComparison comparison_;
    std::optional<ComparisonPair> pair_;
    bool loading_ = false;
    QSizeF area_;
    std::optional<PreviewSlot> requested_;
    bool sideBySide_ = false;
    bool opened_ = false;
    std::optional<LoadKey> loadedKey_;
    std::shared_ptr<Run> run_;
    int loadsStarted_ = 0;
    std::optional<PreviewChoices> builtChoices_;
    std::optional<PreviewSlot> saveSlot_;

    QLabel* title_;
    QPushButton* dividerMode_;
    QPushButton* sideBySideMode_;
    QWidget* picker_;
    QStackedWidget* area_stack_;
    QWidget* video_;
    VideoComparisonView* videoView_ = nullptr;
    QWidget* comparisonRow_;
    ComparisonView* comparisonView_;
    InspectorPanel* inspector_ = nullptr;
    QWidget* spinnerPage_;
    QWidget* empty_;
    QLabel* nothing_ = nullptr;
    QWidget* stepper_;
    QPushButton* previous_;
    QLabel* pageText_;
    QPushButton* next_;
    QProgressBar* smallSpinner_;
    QWidget* choiceRow_;
    QHBoxLayout* choiceLayout_;
    std::vector<QPushButton*> choiceButtons_;
    QWidget* noteRow_;
    QLabel* note_;
    QLabel* caption_;
    QLabel* savesAs_;
    QPushButton* done_;
    QPushButton* save_;
};

}  // namespace zendry
