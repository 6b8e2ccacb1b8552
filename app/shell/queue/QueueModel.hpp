#pragma once

#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/QueueAccess.hpp"
#include "app/shell/queue/QueueServices.hpp"
#include "app/shell/queue/ScratchRoot.hpp"
#include "app/shell/queue/WorkerRun.hpp"
#include "core/jobs/Job.hpp"
#include "core/jobs/ParallelRules.hpp"
#include "core/presentation/AppAlert.hpp"
#include "core/presentation/MonotonicProgress.hpp"
#include "core/presentation/QuitCoordinator.hpp"
#include "core/presentation/SaveSession.hpp"
#include "core/presentation/WorkActivity.hpp"
#include "core/presentation/WorkEstimate.hpp"
#include "core/scratch/ScratchBudget.hpp"

class QTimer;

namespace zendry {

// The application's one queue: the jobs the window shows, the lanes in which workers run, this run's
// scratch root and budget. Main thread only; worker runs happen on threads of their own and their
// outcomes come back by queued calls.
class QueueModel : public QObject, public QueueAccess {
    Q_OBJECT

public:
    explicit QueueModel(QueueServices services, QObject* parent = nullptr);
    ~QueueModel() override;

    // Asked before anything is added; the window installs one that says no while an update installs.
    std::function<bool()> mayAddFiles = [] { return true; };

    const std::vector<Job>& jobs() const override { return jobs_; }
    QMetaObject::Connection onJobsChanged(QObject* context, std::function<void()> changed) override;
    const MonotonicProgress& bar() const { return bar_; }
    const std::optional<AppAlert>& alert() const { return alert_; }
    void setAlert(std::optional<AppAlert> alert);
    const std::optional<Uuid>& preview() const { return preview_; }
    void setPreview(std::optional<Uuid> job);
    bool showsFeedback() const override { return showsFeedback_; }
    void setShowsFeedback(bool shows) override;
    QMetaObject::Connection onShowsFeedbackChanged(QObject* context, std::function<void()> changed) override;

    int laneCount() const { return laneCount_; }
    int runningCount() const { return static_cast<int>(lanes_.size()); }
    const std::filesystem::path& root() const { return root_.path(); }
    bool isShuttingDown() const { return isShuttingDown_; }
    const ScratchBudget& budget() const { return budget_; }

    QuitProtection quitProtection() const;
    bool isIdle() const;
    // Stops every worker (waiting a few seconds at most) and removes the scratch root; later calls do nothing.
    void shutdown();

    void pump();
    void add(const std::vector<std::string>& urls);
    void chooseFiles();

    bool save(const Uuid& job, const std::optional<PreviewSlot>& slot = std::nullopt,
              bool choosingFolder = false) override;
    // Save All (and Save All & Quit): the rows that offer a copy to save, the ones the status line counts
    // as ready to save and the quit question counts as unsaved.
    void saveAll();
    std::vector<Job> savableJobs() const;
    bool canSave(const Uuid& job) const;
    bool offersACopy(const Uuid& job) const;
    bool primary(const Uuid& job);
    void remove(const Uuid& job);
    void cancelJob(const Uuid& job);
    void removeJob(const Uuid& job);
    void cancel(const Uuid& job);
    void clearFinished();
    void choose(const std::optional<PreviewSlot>& slot, const Uuid& job) override;
    void request(Alternative alternative, const Uuid& job) override;
    void awaitAlternatives(const Uuid& job) override;
    std::optional<std::filesystem::path> dragCopy(const Uuid& job);
    void revealOriginal(const Uuid& job);
    std::optional<std::string> lastErrorText() const;

    // The parallel rules of this process, loaded once, by the first model, from its services.
    static const ParallelRules& parallelRules(const QueueServices& services);
    // The shipped rules file wins; the environment's file counts only when there is none.
    static ParallelRules loadParallelRules(const std::filesystem::path& resourcesFolder,
                                           const std::map<std::string, std::string>& environment);
    static int laneCountFor(const ParallelRules& rules, uint64_t physicalMemory);
    static std::vector<std::string> chooserExtensions();

signals:
    void jobsChanged();
    void barChanged();
    void alertChanged();
    void previewChanged();
    void showsFeedbackChanged();

private:
    struct Lane {
        WorkItem item;
        std::shared_ptr<WorkerProcess> process;
        QTimer* poller = nullptr;
    };
    struct Mailbox;

    Job* find(const Uuid& id);
    const Job* find(const Uuid& id) const;
    Lane* laneOf(const WorkItem& item);
    void publishJobs();
    void launch(const WorkItem& item);
    void startPoller(Lane& lane, const Uuid& job, const std::filesystem::path& scratch);
    void pollProgress(const Uuid& job, const std::filesystem::path& scratch);
    void finish(const workerrun::Value& value, const WorkItem& item, std::chrono::steady_clock::time_point started,
                const std::filesystem::path& scratch);
    void applyEstimate(const Uuid& job, const std::optional<WorkEstimate::Size>& size);
    std::optional<SaveSession::Outcome> saveCopy(const Uuid& job, const std::optional<PreviewSlot>& slot,
                                                 bool choosingFolder, SaveSession& session);
    SaveSession makeSession(int copies, std::optional<std::filesystem::path> startFolder);
    void saveEach(const std::vector<Job>& jobs);

    QueueServices services_;
    std::vector<Job> jobs_;
    MonotonicProgress bar_;
    std::optional<AppAlert> alert_;
    std::optional<Uuid> preview_;
    bool showsFeedback_ = false;
    std::vector<Lane> lanes_;
    std::unique_ptr<WorkActivity> workActivity_;
    int laneCount_ = 1;
    bool isShuttingDown_ = false;
    ScratchRoot root_;
    ScratchBudget budget_;
    std::shared_ptr<Mailbox> mailbox_;
    // Measurements and the sweep: short reads of files, a small pool that is waited for on destruction.
    QThreadPool background_;
};

}  // namespace zendry
