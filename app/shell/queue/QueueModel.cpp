/*
 * Runs the queue from an arriving file to a saved copy. Adding files appends jobs and calls
 * `pump`, which asks the scheduler for the next step and has `launch` start a worker thread on a
 * lane; the thread's outcome comes back through the mailbox to `finish`, which settles the job,
 * frees the lane and pumps again. Worker threads and background tasks get copies and the mailbox,
 * not the model, so the job and lane lists carry no lock and belong to the model's thread.
 * Cancelling does not free a lane: that waits for `finish`, which also clears up after jobs that
 * were cancelled, saved or removed meanwhile.
 */
#include "app/shell/queue/QueueModel.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/shell/queue/SourceMeasure.hpp"
#include "core/files/FileSize.hpp"
#include "core/files/PathName.hpp"
#include "core/files/PlainFile.hpp"
#include "core/imaging/LegacyRaster.hpp"
#include "core/jobs/Publication.hpp"
#include "core/jobs/QueueAdmission.hpp"
#include "core/presentation/DragCopy.hpp"
#include "core/presentation/PreviewChoices.hpp"
#include "core/presentation/UnsavedCopies.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "core/scratch/ScratchSweep.hpp"
#include "core/sentences/ErrorFallback.hpp"
#include "core/text/AlertTexts.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"
#include "core/text/Sentence.hpp"
#include "core/video/VideoProgress.hpp"
#include "core/video/VideoShare.hpp"

namespace zendry {

namespace fs = std::filesystem;

// Where threads hand their outcomes to the model: a queued call while the model lives, nothing after.
struct QueueModel::Mailbox {
    // Guards `model`, and stays held while a call is posted, so the destructor cannot complete
    // between the null test and the posting.
    std::mutex lock;
    QueueModel* model = nullptr;

    // May be called from any thread. `deliver` runs later in the model's thread, so it can change
    // the lists without a lock, and it must look its job up again because that job may be gone by
    // then.
    void post(std::function<void(QueueModel&)> deliver) {
        std::lock_guard guard(lock);
        if (model == nullptr) return;
        QueueModel* target = model;
        // Posted while the model is known to exist; Qt drops the call if the model goes before it runs.
        QMetaObject::invokeMethod(
            target, [target, deliver = std::move(deliver)] { deliver(*target); }, Qt::QueuedConnection);
    }
};

namespace {

// One limit for the whole wait, however many lanes are being stopped.
constexpr auto shutdownWait = std::chrono::seconds(5);
constexpr int pollMilliseconds = 500;
// A rules file is small; a larger one is not read.
constexpr int64_t rulesFileLimit = 1 << 20;

}  // namespace

// MARK: start-up and shutdown

QueueModel::QueueModel(QueueServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), mailbox_(std::make_shared<Mailbox>()) {
    // Threads share ownership of the mailbox, so it can outlive the model; the plain pointer
    // inside is what the destructor clears.
    mailbox_->model = this;
    background_.setMaxThreadCount(2);
    // The callbacks are copied into the lambdas, which therefore do not depend on `services_`. A
    // missing start callback yields an empty token, and a missing end callback drops the token.
    auto begin = services_.beginActivity;
    auto end = services_.endActivity;
    workActivity_ = std::make_unique<WorkActivity>(
        [begin](const std::string& reason) { return begin ? begin(reason) : WorkActivity::Token(); },
        [end](WorkActivity::Token token) {
            if (end) end(std::move(token));
        });
    const ParallelRules& rules = parallelRules(services_);
    // Without a memory callback the amount counts as 0, which gives one lane.
    laneCount_ = laneCountFor(rules, services_.physicalMemory ? services_.physicalMemory() : 0);
    const auto rootName = services_.rootName ? services_.rootName : scratchlayout::newRoot;
    root_ = ScratchRoot::make(services_.temporaryFolder, rootName);
    budget_ = ScratchBudget::fromEnvironment(services_.environment);
    // With no usable root there is nothing to claim and no folder to tell the sweep to keep, so
    // neither is done.
    if (!root_.usable()) return;
    // The root is claimed before the sweep starts on another thread. The sweep gets its paths by
    // value and does not touch the model.
    scratchsweep::claim(root_.path());
    const fs::path temporary = services_.temporaryFolder;
    const fs::path keep = root_.path();
    background_.start([temporary, keep] {
        scratchsweep::sweep(temporary, keep, std::chrono::system_clock::now(), scratchsweep::anotherZendryRunning(),
                            [](const scratchsweep::Owner& owner) { return owner.isAlive(); });
    });
}

// Waits for a post in progress, then makes later ones do nothing. It stops no workers; that is the
// task of `shutdown`.
QueueModel::~QueueModel() {
    std::lock_guard guard(mailbox_->lock);
    mailbox_->model = nullptr;
}

ParallelRules QueueModel::loadParallelRules(const fs::path& resourcesFolder,
                                            const std::map<std::string, std::string>& environment) {
    const fs::path shipped = resourcesFolder / ParallelRules::fileName;
    std::error_code ec;
    // The shipped file comes before the one named in the environment, and without either `decode`
    // gets no text. `symlink_status` does not follow links, so even a dangling link counts as
    // present and keeps the environment from being consulted. An empty folder is ruled out first,
    // since the bare file name would be looked up in the working folder.
    if (!resourcesFolder.empty() && fs::exists(fs::symlink_status(shipped, ec)))
        return ParallelRules::decode(plainfile::read(shipped, rulesFileLimit).text);
    if (auto named = environment.find("ZENDRY_PARALLEL_RULES"); named != environment.end())
        return ParallelRules::decode(plainfile::read(named->second, rulesFileLimit).text);
    return ParallelRules::decode(std::nullopt);
}

const ParallelRules& QueueModel::parallelRules(const QueueServices& services) {
    // Loaded once per process: the first caller's services decide, and later calls with other
    // folders or environments get the same rules.
    static const ParallelRules rules = loadParallelRules(services.resourcesFolder, services.environment);
    return rules;
}

int QueueModel::laneCountFor(const ParallelRules& rules, uint64_t physicalMemory) {
    // The lower of the job limit and what memory allows, but at least one. With 4 jobs at once, 2
    // GiB per lane and 7 GiB of memory, 7 / 2 gives 3 and the result is 3; with 0 memory it is 1.
    // The inner 1 prevents a division by zero, and a negative job limit is raised to 0 before the
    // cast would turn it into a huge number.
    const uint64_t perLane = std::max<uint64_t>(1, rules.memoryPerLaneBytes);
    const uint64_t byMemory = physicalMemory / perLane;
    const uint64_t lanes = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(rules.imageJobsAtOnce, 0)), byMemory);
    return static_cast<int>(std::max<uint64_t>(1, lanes));
}

void QueueModel::shutdown() {
    // Once only: a quit runs it and the application's end would run it again, each wait up to 5 s.
    if (isShuttingDown_) return;
    // Set before the wait: from here on `pump` starts nothing and `add` takes nothing, so the set
    // of lanes to stop cannot grow.
    isShuttingDown_ = true;
    // Each launcher is stopped on a thread of its own so that one worker that will not die cannot hold
    // the quit for ever; after a few seconds the rest are left to their own group's end.
    struct Waiting {
        std::mutex lock;
        std::condition_variable done;
        size_t left = 0;
    };
    // Shared rather than on the stack, because a detached thread may still count down after the
    // wait has timed out and this method has returned.
    auto waiting = std::make_shared<Waiting>();
    waiting->left = lanes_.size();
    for (const Lane& lane : lanes_) {
        std::thread([process = lane.process, waiting] {
            process->stopAndWait();
            std::lock_guard guard(waiting->lock);
            --waiting->left;
            waiting->done.notify_all();
        }).detach();
    }
    {
        std::unique_lock guard(waiting->lock);
        // Returns at once when there are no lanes. The event loop does not run during this wait,
        // so results posted meanwhile reach `finish` later, if the model still lives.
        waiting->done.wait_for(guard, shutdownWait, [&] { return waiting->left == 0; });
    }
    // Only a root this run made and checked is ours to remove.
    if (root_.usable() && ScratchRoot::isPrivateFolder(root_.path())) {
        std::error_code ignored;
        fs::remove_all(root_.path(), ignored);
    }
}

// MARK: published state

void QueueModel::publishJobs() {
    // An empty queue counts as settled. Only the jobs' own states are looked at, so a running
    // alternative does not unsettle the bar. The bar is updated before either signal, so listeners
    // read its new value.
    const bool settled = std::none_of(jobs_.begin(), jobs_.end(), [](const Job& job) {
        return job.state == JobState::queued || job.state == JobState::running;
    });
    bar_.update(batchprogress::fraction(jobs_), settled);
    emit jobsChanged();
    emit barChanged();
}

void QueueModel::setAlert(std::optional<AppAlert> alert) {
    alert_ = std::move(alert);
    emit alertChanged();
}

void QueueModel::setPreview(std::optional<Uuid> job) {
    preview_ = job;
    emit previewChanged();
}

void QueueModel::setShowsFeedback(bool shows) {
    showsFeedback_ = shows;
    emit showsFeedbackChanged();
}

QMetaObject::Connection QueueModel::onJobsChanged(QObject* context, std::function<void()> changed) {
    // The connection ends with `context`, so the callback may use it without a test of its own.
    return connect(this, &QueueModel::jobsChanged, context, std::move(changed));
}

QMetaObject::Connection QueueModel::onShowsFeedbackChanged(QObject* context, std::function<void()> changed) {
    return connect(this, &QueueModel::showsFeedbackChanged, context, std::move(changed));
}

QuitProtection QueueModel::quitProtection() const {
    return QuitProtection{unsavedcopies::countWorkInFlight(jobs_), unsavedcopies::countUnsaved(jobs_)};
}

// A cancelled job's lane still counts until its run has reported back, so the model is not idle
// the moment the last job is cancelled.
bool QueueModel::isIdle() const { return lanes_.empty() && unsavedcopies::isIdle(jobs_); }

// The pointer leads into the `jobs_` vector: adding or removing jobs invalidates it, so look it up
// again afterwards.
Job* QueueModel::find(const Uuid& id) {
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.id == id; });
    return it == jobs_.end() ? nullptr : &*it;
}

const Job* QueueModel::find(const Uuid& id) const { return const_cast<QueueModel*>(this)->find(id); }

// Compares the whole item, not just its job: a job's own run and its alternatives are separate
// items.
QueueModel::Lane* QueueModel::laneOf(const WorkItem& item) {
    auto it = std::find_if(lanes_.begin(), lanes_.end(), [&](const Lane& lane) { return lane.item == item; });
    return it == lanes_.end() ? nullptr : &*it;
}

// MARK: scheduling

void QueueModel::pump() {
    // Each round settles one step and asks again with the lanes and scratch bytes as they are now,
    // so one call can fill several lanes. The loop ends when nothing can start or space is short.
    // Whatever frees a lane or space, or queues work, has to call this, as nothing else starts
    // waiting items.
    if (isShuttingDown_) return;
    while (true) {
        std::vector<WorkItem> running;
        running.reserve(lanes_.size());
        for (const Lane& lane : lanes_) running.push_back(lane.item);
        const int64_t held = scratchlayout::heldBytes(root_.path());
        const ScratchBudget::Step step =
            queuelanes::next(jobs_, running, held, budget_, parallelRules(services_), laneCount_);
        switch (step.kind) {
        case ScratchBudget::Step::Kind::start:
            // Leaves instead of continuing: nothing would have changed, so the same answer could
            // come back for ever.
            if (find(step.item->jobID) == nullptr) return;
            launch(*step.item);
            continue;
        case ScratchBudget::Step::Kind::waitForSpace:
            // Published on the first change only, so repeated pumping while space is short does
            // not signal again. `launch` clears the flag.
            if (Job* job = find(step.item->jobID); job != nullptr && !job->waitingForSpace) {
                job->waitingForSpace = true;
                publishJobs();
            }
            return;
        case ScratchBudget::Step::Kind::notMade: {
            Job* job = find(step.item->jobID);
            if (job == nullptr) return;
            // Marking the alternative as failed takes it out of the queued state, which lets the
            // next round move on to something else. This step has to carry an alternative, as it
            // is read without a test.
            job->alternatives[*step.item->alternative] = AlternativeState::failed(ScratchBudget::notMadeYet);
            publishJobs();
            continue;
        }
        case ScratchBudget::Step::Kind::idle:
            return;
        }
    }
}

void QueueModel::launch(const WorkItem& item) {
    if (find(item.jobID) == nullptr) return;
    // Once something starts, no job is shown as waiting. If space is still short, the next round
    // of `pump` sets the flag again.
    for (Job& job : jobs_) {
        if (!job.waitingForSpace) continue;
        job.waitingForSpace = false;
        publishJobs();
    }
    // The lane is entered before the thread starts, so `cancel`, `isIdle` and the next scheduling
    // round already count this run.
    lanes_.push_back(Lane{item, std::make_shared<WorkerProcess>(), nullptr});
    workActivity_->set(true);

    Job* job = find(item.jobID);
    // Copied, since the thread must not refer into `jobs_`, whose elements can move while it runs.
    const fs::path source = job->source;
    const fs::path scratch = scratchlayout::directory(root_.path(), item);
    if (item.alternative) {
        job->alternatives[*item.alternative] = AlternativeState::running();
    } else {
        // Only the job's own run is recorded in `scratch`. An alternative's folder becomes known
        // to the job in `finish`, through its candidate.
        job->state = JobState::running;
        job->scratch = scratch;
    }
    publishJobs();

    workerrun::Input input{source,
                           scratch,
                           services_.worker,
                           lanes_.back().process,
                           item.target(),
                           item.preserveEditingData(),
                           WorkLimits::forSourceName(source.filename().string())};
    const auto started = std::chrono::steady_clock::now();
    // Progress is polled for the job's own run on a video or PDF; alternatives and other images
    // get no poller.
    if (item.isJob() && (videoshare::isVideoName(source.filename().string()) || isPDFName(source.string())))
        startPoller(lanes_.back(), item.jobID, scratch);

    // One thread per run: a run may block for hours, so no bounded pool may hold it.
    std::thread([input = std::move(input), root = root_, mailbox = mailbox_, item, started, scratch] {
        workerrun::Value value = workerrun::run(input, root);
        mailbox->post([value = std::move(value), item, started, scratch](QueueModel& model) {
            model.finish(value, item, started, scratch);
        });
    }).detach();
}

void QueueModel::startPoller(Lane& lane, const Uuid& job, const fs::path& scratch) {
    // The timer belongs to the model's thread and is kept in the lane so that `finish` can stop
    // it. The callback holds the job's id, not a pointer, because the job may be removed between
    // two ticks.
    auto* timer = new QTimer(this);
    timer->setInterval(pollMilliseconds);
    connect(timer, &QTimer::timeout, this, [this, job, scratch] { pollProgress(job, scratch); });
    timer->start();
    lane.poller = timer;
}

void QueueModel::pollProgress(const Uuid& id, const fs::path& scratch) {
    Job* job = find(id);
    if (job == nullptr) return;
    const auto value = videoprogress::read(scratch);
    if (!value) return;
    // Progress moves forward only: after 0.4 a reading of 0.3 is ignored, while 0.6 is passed on.
    // A first reading needs merely to be above -1, so 0 counts. A NaN fails both tests.
    if ((job->progress && *value > *job->progress) || (!job->progress && *value > -1.0)) {
        const auto before = job->progress;
        jobprogress::advance(*job, *value);
        if (job->progress != before) publishJobs();
    }
}

// MARK: results

void QueueModel::finish(const workerrun::Value& value, const WorkItem& item,
                        std::chrono::steady_clock::time_point started, const fs::path& scratch) {
    std::error_code ignored;
    if (Lane* lane = laneOf(item); lane != nullptr && lane->poller != nullptr) {
        // Taken out of the lane first, so the lane never points to a timer that is due for
        // deletion.
        QTimer* poller = std::exchange(lane->poller, nullptr);
        poller->stop();
        // One last look after the stop, as a sleeping poller would have; it moves only a running job.
        const Uuid job = item.jobID;
        QTimer::singleShot(0, this, [this, job, scratch] { pollProgress(job, scratch); });
        poller->deleteLater();
    }
    // One of the two must be set: where `error` is null, the code below reads `result` without
    // another test.
    const auto* result = std::get_if<WorkerResult>(&value);
    const auto* error = std::get_if<std::exception_ptr>(&value);

    if (item.isJob() && result != nullptr &&
        (result->outcome == Outcome::ready || result->outcome == Outcome::unchanged)) {
        if (Job* job = find(item.jobID)) {
            // Wall time from the launch to here, including any wait in the event loop. Failed or
            // skipped runs and alternatives leave the value alone.
            job->balancedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            publishJobs();
        }
    }

    // A job can be removed while one of its alternatives still runs. Its lane then ends here, and
    // with no job left to own the folder, it is deleted.
    if (Job* job = find(item.jobID); job == nullptr) {
        fs::remove_all(scratch, ignored);
    } else {
        job->progress.reset();
        publishJobs();
        if (item.alternative) {
            const Alternative alternative = *item.alternative;
            // `saveCopy` leaves running alternatives in the map on purpose, so this branch can
            // drop them once their worker has ended.
            if (job->state == JobState::saved) {
                // A copy that arrives after its job was saved is discarded.
                job->alternatives.erase(alternative);
                fs::remove_all(scratch, ignored);
            } else if (error != nullptr) {
                const std::string text = workerrun::isCancellation(*error)
                                             ? sentence::english(Sentence::canceled)
                                             : errorfallback::shown(workerrun::description(*error));
                job->alternatives[alternative] = AlternativeState::failed(text);
                fs::remove_all(scratch, ignored);
            } else if (auto candidate = Candidate::make(scratch, *result)) {
                // The one branch that keeps an alternative's folder, as the candidate is made from
                // it.
                job->alternatives[alternative] = AlternativeState::done(*candidate);
            } else {
                // Messages of skipped and failed outcomes go through the fallback; with other
                // outcomes that gave no candidate, the message is shown as it stands.
                const bool refused = result->outcome == Outcome::skipped || result->outcome == Outcome::failed;
                job->alternatives[alternative] =
                    AlternativeState::failed(refused ? errorfallback::shown(result->message) : result->message);
                fs::remove_all(scratch, ignored);
            }
            publishJobs();
        } else {
            // A job cancelled by the user keeps the state and detail that `cancelJob` gave it; a
            // result arriving late must not overwrite them. Its folder is still cleared below.
            if (job->state != JobState::cancelled) {
                if (error != nullptr) {
                    job->state = workerrun::isCancellation(*error) ? JobState::cancelled : JobState::failed;
                    job->detail = workerrun::description(*error);
                } else {
                    jobprogress::receive(*job, *result);
                }
                publishJobs();
            }
            // Only a ready job keeps its folder. The path is reset along with the deletion, so the
            // job no longer names a folder that is gone.
            if (job->state != JobState::ready) {
                fs::remove_all(scratch, ignored);
                job->scratch.reset();
                publishJobs();
            }
        }
    }

    // The lane goes last, after the job is settled, and before `pump`, which could not use the
    // place otherwise. When it was the last lane, the work activity ends.
    lanes_.erase(std::remove_if(lanes_.begin(), lanes_.end(), [&](const Lane& lane) { return lane.item == item; }),
                 lanes_.end());
    workActivity_->set(!lanes_.empty());
    pump();
}

// MARK: adding files

void QueueModel::add(const std::vector<std::string>& urls) {
    if (isShuttingDown_) return;
    const Language language = language::current();
    if (!mayAddFiles()) {
        setAlert(appalert::notAdded(catalogue::text(Chrome::installingAlert, language), false, language));
        return;
    }
    std::vector<std::string> arriving;
    for (const std::string& url : urls) {
        // A copy dragged out of the queue and dropped back on it is passed over silently. Anything
        // that is not a file URL has no path here and goes on to `admit`, which decides on it.
        const auto path = queueadmission::fileURLPath(url);
        if (path && dragcopy::isDragCopy(*path, root_.path())) continue;
        arriving.push_back(url);
    }
    const auto admission = queueadmission::admit(arriving, jobs_, queueadmission::capacity);
    std::vector<Job> fresh;
    for (const fs::path& source : admission.accepted) {
        Job job(Uuid::random(), source);
        try {
            // A size that cannot be read does not keep the file out; the job just goes without
            // one.
            job.sourceBytes = fileSize(source);
        } catch (...) {
        }
        fresh.push_back(std::move(job));
    }
    if (!fresh.empty()) {
        // Inserted as copies, because `fresh` is read again below, after `pump` may have changed
        // the jobs in the queue.
        jobs_.insert(jobs_.end(), fresh.begin(), fresh.end());
        publishJobs();
    }
    if (admission.refusal) setAlert(appalert::notAdded(*admission.refusal, !fresh.empty(), language));
    pump();
    for (const Job& job : fresh) {
        // Measured in the background after pumping, so reading the files delays neither the list
        // nor the first start. The estimate finds its job by id.
        background_.start([mailbox = mailbox_, id = job.id, source = job.source] {
            auto size = sourcemeasure::measure(source);
            mailbox->post([id, size](QueueModel& model) { model.applyEstimate(id, size); });
        });
    }
}

void QueueModel::applyEstimate(const Uuid& id, const std::optional<WorkEstimate::Size>& size) {
    if (!size) return;
    // The job may have been removed while its file was being measured.
    Job* job = find(id);
    if (job == nullptr) return;
    job->expectedSeconds = WorkEstimate::seconds(*size);
    publishJobs();
}

std::vector<std::string> QueueModel::chooserExtensions() {
    std::vector<std::string> extensions{"png", "jpg", "jpeg", "webp", "avif", "heic", "heif", "pdf"};
    for (std::string_view legacy : legacyraster::fileExtensions) extensions.emplace_back(legacy);
    // The set is already in ascending order.
    for (const std::string& video : videoshare::extensions()) extensions.push_back(video);
    return extensions;
}

void QueueModel::chooseFiles() {
    if (!mayAddFiles() || !services_.chooseFiles) return;
    const Language language = language::current();
    const FileChoice choice{catalogue::text(Chrome::openMessage, language), catalogue::text(Chrome::openPrompt, language),
                            chooserExtensions()};
    // `add` tests again whether files may be added, since that can change while the chooser is
    // open.
    if (auto chosen = services_.chooseFiles(choice)) add(*chosen);
}

// MARK: saving

SaveSession QueueModel::makeSession(int copies, std::optional<fs::path> startFolder) {
    // The session's question may be asked after the model has gone; it then answers as if there
    // were no folder chooser.
    QPointer<QueueModel> self(this);
    auto ask = [self, copies, startFolder](const SaveSession::Question& question) -> std::optional<fs::path> {
        if (!self || !self->services_.chooseFolder) return std::nullopt;
        const Language language = language::current();
        // When the question is about a temporary folder, no start folder is proposed, so the
        // chooser does not open there again.
        FolderChoice choice{question.message(copies, language), catalogue::text(Chrome::savePrompt, language),
                            question.kind == SaveSession::Question::Kind::temporary ? std::nullopt : startFolder};
        return self->services_.chooseFolder(choice);
    };
    SaveSession::FolderTest isTemporary = services_.isTemporaryFolder;
    if (!isTemporary) isTemporary = [](const fs::path& folder) { return SaveSession::isTemporary(folder); };
    return SaveSession(ask, std::move(isTemporary), publication::save);
}

bool QueueModel::save(const Uuid& id, const std::optional<PreviewSlot>& slot, bool choosingFolder) {
    const Job* job = find(id);
    if (job == nullptr) return false;
    // For a job already saved, this shows the file instead. The answer is false because true means
    // that this call saved a copy.
    if (job->saved) {
        if (services_.reveal) services_.reveal(*job->saved);
        return false;
    }
    SaveSession session = makeSession(1, job->source.parent_path());
    const auto outcome = saveCopy(id, slot, choosingFolder, session);
    if (!outcome) return false;
    switch (outcome->kind) {
    case SaveSession::Outcome::Kind::saved:
        return true;
    case SaveSession::Outcome::Kind::failed:
        setAlert(appalert::notSaved(outcome->reason, language::current()));
        return false;
    case SaveSession::Outcome::Kind::cancelled:
        return false;
    }
    return false;
}

std::optional<SaveSession::Outcome> QueueModel::saveCopy(const Uuid& id, const std::optional<PreviewSlot>& slot,
                                                         bool choosingFolder, SaveSession& session) {
    const Job* job = find(id);
    if (job == nullptr || job->saved) return std::nullopt;
    std::optional<Candidate> candidate;
    // A slot without a candidate falls back to the job's chosen copy; nothing is saved only when
    // that is missing too.
    if (slot) candidate = job->candidateAt(*slot);
    if (!candidate) candidate = job->chosenCandidate();
    if (!candidate) return std::nullopt;
    const fs::path source = job->source;
    SaveSession::Outcome outcome = session.save(candidate->artifact(), source, choosingFolder);
    if (outcome.kind != SaveSession::Outcome::Kind::saved) return outcome;

    // Listed before the fields below are cleared, as they are what names the folders. Everything
    // from here on happens only after a successful save, so a failed or dismissed one leaves the
    // copies in place.
    const std::vector<fs::path> owned = job->ownedScratch();
    cancel(id);
    std::error_code ignored;
    for (const fs::path& folder : owned) fs::remove_all(folder, ignored);
    dragcopy::remove(root_.path(), id);
    Job* saved = find(id);
    // Each field is published by itself, the path before the state: a listener that sees the state
    // `saved` already finds the path.
    saved->saved = outcome.url;
    publishJobs();
    saved->state = JobState::saved;
    publishJobs();
    saved->detail = outcome.url.string();
    publishJobs();
    saved->savedBytes = candidate->bytes();
    publishJobs();
    saved->scratch.reset();
    publishJobs();
    // Queued alternatives go as well, so the `pump` below cannot start one for a saved job.
    // Running ones stay until `finish` drops them.
    std::erase_if(saved->alternatives, [](const auto& entry) { return !entry.second.isRunning(); });
    publishJobs();
    pump();
    return outcome;
}

std::vector<Job> QueueModel::savableJobs() const {
    std::vector<Job> savable;
    // Returns copies, so `saveEach` can walk the list while saving changes the queue.
    for (const Job& job : jobs_)
        if (unsavedcopies::hasUnsavedCopy(job)) savable.push_back(job);
    return savable;
}

void QueueModel::saveAll() { saveEach(savableJobs()); }

void QueueModel::saveEach(const std::vector<Job>& savable) {
    if (savable.empty()) return;
    // One session serves the whole command and its question names the number of copies. The
    // chooser starts in the first job's folder, which is why an empty list returns above.
    SaveSession session = makeSession(static_cast<int>(savable.size()), savable.front().source.parent_path());
    std::vector<std::string> failures;
    for (const Job& job : savable) {
        const auto outcome = saveCopy(job.id, std::nullopt, false, session);
        // Nothing to save any more, for instance because the job was saved or removed meanwhile;
        // that is not counted as a failure.
        if (!outcome) continue;
        if (outcome->kind == SaveSession::Outcome::Kind::failed) failures.push_back(outcome->reason);
        // Only a dismissed folder question ends the command; a failure moves on to the next copy.
        if (outcome->kind != SaveSession::Outcome::Kind::saved && session.isCancelled()) break;
    }
    if (auto alert = appalert::notSavedAll(failures, language::current())) setAlert(*alert);
}

bool QueueModel::canSave(const Uuid& id) const {
    const Job* job = find(id);
    return job != nullptr && unsavedcopies::hasUnsavedCopy(*job);
}

bool QueueModel::offersACopy(const Uuid& id) const {
    const Job* job = find(id);
    return job != nullptr && jobstate::isReadyOrUnchanged(job->state) &&
           PreviewChoices::make(*job, job->chosen, language::current()).offersACopy();
}

bool QueueModel::primary(const Uuid& id) {
    const Job* job = find(id);
    if (job == nullptr) return false;
    // Answers whether there was something to do, not whether a copy was saved. For a saved job
    // `save` reveals the file and returns false, so its result is not passed on.
    if (canSave(id) || job->state == JobState::saved) {
        save(id, std::nullopt, false);
        return true;
    }
    if (offersACopy(id)) {
        setPreview(id);
        return true;
    }
    return false;
}

// MARK: removing and cancelling

void QueueModel::remove(const Uuid& id) {
    const Job* job = find(id);
    if (job == nullptr) return;
    // Takes two calls for unfinished work: the first cancels and leaves the job in the list, the
    // second removes it.
    if (job->state == JobState::queued || job->state == JobState::running)
        cancelJob(id);
    else
        removeJob(id);
}

void QueueModel::cancelJob(const Uuid& id) {
    Job* job = find(id);
    if (job == nullptr || (job->state != JobState::queued && job->state != JobState::running)) return;
    // The state is set before the worker is told to stop, because `finish` recognises a user's
    // cancellation by it. A queued job has no lane, so for it this is the whole cancellation.
    job->state = JobState::cancelled;
    publishJobs();
    job->detail = sentence::english(Sentence::originalPreserved);
    publishJobs();
    cancel(id);
    pump();
}

void QueueModel::removeJob(const Uuid& id) {
    Job* job = find(id);
    if (job == nullptr || job->state == JobState::queued || job->state == JobState::running) return;
    // Only alternatives can still be running here. They are told to stop, and `finish` deletes
    // their folders when it no longer finds the job.
    cancel(id);
    std::error_code ignored;
    for (const fs::path& folder : job->ownedScratch()) fs::remove_all(folder, ignored);
    dragcopy::remove(root_.path(), id);
    std::erase_if(jobs_, [&](const Job& j) { return j.id == id; });
    publishJobs();
    pump();
}

void QueueModel::cancel(const Uuid& id) {
    // Reaches the job's own run and its alternatives alike. The lanes stay in the list until each
    // run reports back.
    for (Lane& lane : lanes_)
        if (lane.item.jobID == id) lane.process->cancel();
}

void QueueModel::clearFinished() {
    std::vector<Job> kept;
    std::vector<Job> cleared;
    for (Job& job : jobs_) {
        // A job with a lane stays even when otherwise clearable, as its worker may still be
        // writing to a folder that would be deleted below.
        const bool hasLane =
            std::any_of(lanes_.begin(), lanes_.end(), [&](const Lane& lane) { return lane.item.jobID == job.id; });
        (!hasLane && unsavedcopies::isClearable(job) ? cleared : kept).push_back(std::move(job));
    }
    // The shortened list is published before the folders are deleted, so listeners have let go of
    // these jobs by then. The kept jobs stay in their order.
    jobs_ = std::move(kept);
    publishJobs();
    std::error_code ignored;
    for (const Job& job : cleared) {
        for (const fs::path& folder : job.ownedScratch()) fs::remove_all(folder, ignored);
        dragcopy::remove(root_.path(), job.id);
    }
    pump();
}

// MARK: copies and alternatives

void QueueModel::choose(const std::optional<PreviewSlot>& slot, const Uuid& id) {
    Job* job = find(id);
    if (job == nullptr) return;
    job->chosen = slot;
    publishJobs();
}

void QueueModel::request(Alternative alternative, const Uuid& id) {
    Job* job = find(id);
    if (job == nullptr) return;
    std::optional<AlternativeState> current;
    if (auto it = job->alternatives.find(alternative); it != job->alternatives.end()) current = it->second;
    // Two tests: the alternative's present state, or its absence, must allow a request, and the
    // job must offer it. Only then is it queued, and `pump` decides when it starts.
    if (!scratchbudget::mayRequest(current)) return;
    const auto offered = job->offeredAlternatives();
    if (std::find(offered.begin(), offered.end(), alternative) == offered.end()) return;
    job->alternatives[alternative] = AlternativeState::queued();
    publishJobs();
    pump();
}

void QueueModel::awaitAlternatives(const Uuid& id) {
    Job* job = find(id);
    if (job == nullptr) return;
    scratchbudget::awaitAlternatives(*job);
    publishJobs();
    pump();
}

std::optional<fs::path> QueueModel::dragCopy(const Uuid& id) {
    const Job* job = find(id);
    if (job == nullptr) return std::nullopt;
    const auto candidate = unsavedcopies::unsavedCopy(*job);
    if (!candidate) return std::nullopt;
    try {
        // The copy is made under the scratch root and filed by job id. That lets `add` recognise
        // it when it is dropped back, and lets saving, removing or clearing the job delete it.
        return dragcopy::make(*candidate, job->source.filename().string(), root_.path(), id);
    } catch (...) {
        return std::nullopt;
    }
}

void QueueModel::revealOriginal(const Uuid& id) {
    const Job* job = find(id);
    if (job != nullptr && services_.reveal) services_.reveal(job->source);
}

std::optional<std::string> QueueModel::lastErrorText() const {
    // Goes backwards through the list, so the last failed or skipped job in queue order counts,
    // not the one that failed most recently.
    for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it)
        if (it->state == JobState::skipped || it->state == JobState::failed) return it->detail;
    return std::nullopt;
}

}  // namespace zendry
