/*
 * Carries an update from feed check to relaunch, one session at a time, as a state machine over
 * `stage_`: idle, checking, awaitingChoice, downloading, awaitingRelaunch, installing, and back to
 * idle. start() must succeed first. The feed request and the download with its unpacking run as
 * pool jobs on copied values, and hand their results back through onMain(), so the stage changes
 * outside the jobs. The driver shows each step and answers through callbacks, while the delegate
 * may refuse a check and hears how the cycle ended. endSession() closes every path that began a
 * check.
 */
#include "app/updates/Updater.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrent>

#include <unistd.h>

#include "app/updates/UpdateInstaller.hpp"
#include "app/updates/UpdateRelaunch.hpp"
#include "base/ZendryError.hpp"
#include "core/text/Language.hpp"
#include "platform/crypto/Signature.hpp"

namespace fs = std::filesystem;

namespace zendry {

namespace {

// The pool's threads live on after a transfer: what the TLS and signature code kept for this thread
// goes when the job ends.
struct ThreadCryptoRelease {
    // Copying is deleted so that one job releases its thread's state exactly once.
    ThreadCryptoRelease() = default;
    ThreadCryptoRelease(const ThreadCryptoRelease&) = delete;
    ThreadCryptoRelease& operator=(const ThreadCryptoRelease&) = delete;
    ~ThreadCryptoRelease() { platform::signature::releaseThreadState(); }
};

}  // namespace

namespace {

// The sentence for a transfer that failed; libcurl's own text goes to the log only.
UpdateFailure transferFailure(const platform::HttpsResult& result, bool feed) {
    // `feed` matters only for the size limit: a feed is held to the fixed maxFeedBytes, which the
    // sentence can name, while an archive is held to the length its own feed entry announced.
    switch (result.failure) {
        case platform::HttpsFailure::tooLarge:
            return feed ? UpdateFailure::withBytes(UpdateText::feedTooLarge, appcast::maxFeedBytes, result.error)
                        : UpdateFailure(UpdateText::largerThanAnnounced, std::nullopt, result.error);
        case platform::HttpsFailure::notWritten:
            return UpdateFailure(UpdateText::couldNotDownload, UpdateText::causeNotWritten, result.error);
        case platform::HttpsFailure::stalled: return UpdateFailure(UpdateText::transferStalled, std::nullopt, result.error);
        default: return UpdateFailure(UpdateText::serverUnreachable, std::nullopt, result.error);
    }
}

}  // namespace

Updater::Updater(UpdaterSettings settings, StandardUserDriver& driver, UpdaterDelegate& delegate,
                 PreferenceStore& preferences, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), driver_(driver), delegate_(delegate), preferences_(preferences) {
    schedule_.setSingleShot(true);
    connect(&schedule_, &QTimer::timeout, this, [this] {
        // While a found update waits for an answer canCheck_ is true as well, so this test alone
        // does not stop a check; beginCheck() then returns because the stage is not idle.
        if (automaticChecks_ && canCheck_) checkForUpdatesInBackground();
        scheduleNext();
    });
    relaunch = [this](const std::string& newBuild, const std::string& oldBuild) {
        // The helper waits for this process id to end before it starts the new build, so quitting
        // follows only once the helper is running.
        if (updaterelaunch::startHelper(settings_.executable, ::getpid(), newBuild, oldBuild)) {
            quit();
        } else {
            // Without a helper the old build goes on running; the new one starts the next time.
            if (settings_.root) updateinstall::pointCurrentAt(*settings_.root, oldBuild);
        }
    };
}

Updater::~Updater() {
    // The running job calls onMain() through `this`, so the object must outlive it. Setting the
    // flag first asks a transfer to stop early, which shortens the wait.
    cancel_->store(true);
    work_.waitForFinished();
}

template <class F>
void Updater::onMain(F f) {
    // Queued, so `f` runs later on the thread that owns this object, even though a pool thread
    // asks for it. That is where the jobs' QPointer checks take place.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void Updater::start() {
    // Each refusal throws before `started_` is set, which leaves the timer unarmed and makes later
    // checks return at once.
    if (!settings_.root) throw ZendryError("this copy of Zendry is not installed where it can replace itself.");
    if (!delegate_.feedURL()) throw ZendryError("no update feed is set.");
    const auto key = platform::signature::decodeBase64(settings_.publicKey);
    // An Ed25519 public key is 32 bytes; a wrong one is refused here instead of after a whole
    // download.
    if (!key || key->size() != 32) throw ZendryError("the update key is not an Ed25519 public key.");
    const auto current = updateinstall::currentBuild(*settings_.root);
    if (!current) throw ZendryError("the install has no current version.");
    // A system-wide install, or one the user may not change, stays as it is.
    if (::access(settings_.root->c_str(), W_OK) != 0 || ::access((*settings_.root / "versions").c_str(), W_OK) != 0)
        throw ZendryError("this copy of Zendry is installed in a folder it may not change.");
    // One previous version, the newest below the current one, is kept for a rollback; older ones, a build that
    // was rolled back, and anything left over from an interrupted install go now.
    std::optional<std::string> previous;
    std::error_code ec;
    const int64_t ours = std::stoll(*current);
    int64_t best = -1;
    // With folders 40, 41, 43 and 44 and 43 as the current build, 41 becomes `previous`: 40 is
    // lower and 44 is not below the current one. Names that are not build numbers, such as staging
    // folders, are passed over before std::stoll sees them.
    for (fs::directory_iterator it(*settings_.root / "versions", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == *current || !updateinstall::isBuildNumber(name)) continue;
        const int64_t build = std::stoll(name);
        if (build < ours && build > best) {
            best = build;
            previous = name;
        }
    }
    updateinstall::prune(*settings_.root, previous);
    started_ = true;
    setCanCheck(true);
    scheduleNext();
}

std::optional<std::chrono::system_clock::time_point> Updater::lastUpdateCheckDate() const {
    const auto stored = preferences_.value(lastCheckKey);
    // A missing or non-integer value counts as never checked, and scheduleNext() then waits a full
    // interval.
    if (!stored || !stored->is_number_integer()) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(stored->get<int64_t>()));
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    automaticChecks_ = on;
    scheduleNext();
}

void Updater::setUpdateCheckInterval(std::chrono::seconds interval) {
    interval_ = interval;
    scheduleNext();
}

void Updater::scheduleNext() {
    schedule_.stop();
    if (!started_ || !automaticChecks_) return;
    auto wait = interval_;
    if (const auto last = lastUpdateCheckDate()) {
        // With an interval of 86400 s and a last check 3600 s ago, the wait is 82800 s. A stored
        // time in the future, as after the clock was set back, gives a negative age and leaves the
        // full interval.
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - *last);
        if (age >= std::chrono::seconds(0) && age < interval_) wait = interval_ - age;
    }
    schedule_.start(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
}

void Updater::setCanCheck(bool canCheck) {
    if (canCheck_ == canCheck) return;
    canCheck_ = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

void Updater::checkForUpdatesInBackground() { beginCheck(UpdateCheckKind::background); }

void Updater::checkForUpdates() {
    if (!started_) return;
    if (const auto refusal = delegate_.mayPerformCheck(UpdateCheckKind::userInitiated)) {
        driver_.showUpdaterError(refusal->description, [] {});
        return;
    }
    // An update already found and waiting for the person is brought back instead of checking again.
    if (stage_ == Stage::awaitingChoice) {
        driver_.showUpdateInFocus();
        return;
    }
    beginCheck(UpdateCheckKind::userInitiated);
}

void Updater::beginCheck(UpdateCheckKind kind) {
    if (!started_ || stage_ != Stage::idle) return;
    // A refusal leaves everything as it was; the person is told why.
    if (const auto refusal = delegate_.mayPerformCheck(kind)) {
        if (kind == UpdateCheckKind::userInitiated) driver_.showUpdaterError(refusal->description, [] {});
        return;
    }
    const auto feed = delegate_.feedURL();
    if (!feed) return;
    stage_ = Stage::checking;
    userInitiated_ = kind == UpdateCheckKind::userInitiated;
    // Driver callbacks keep the number of the session they were made in. An answer from session 3
    // that arrives during session 4 no longer matches and is dropped; the stage test beside it
    // drops a second answer within the same session.
    ++session_;
    setCanCheck(false);
    if (kind == UpdateCheckKind::userInitiated) {
        const uint64_t session = session_;
        driver_.showUserInitiatedUpdateCheck([this, session] {
            if (session_ == session && stage_ == Stage::checking) cancel_->store(true);
        });
    }
    // A new flag for each job, shared with it, so that a cancel meant for an earlier job cannot
    // stop this one. The callback above reads `cancel_` when it is pressed and so reaches this
    // flag.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<Updater> self = this;
    const platform::HttpsSettings https = settings_.https;
    const std::string url = *feed;
    const auto cancel = cancel_;
    work_ = QtConcurrent::run([self, https, url, kind, cancel, this] {
        // Declared first and so destroyed last, after the HTTPS client has gone.
        const ThreadCryptoRelease release;
        std::string body;
        const auto result = platform::HttpsClient(https).get(url, appcast::maxFeedBytes, body, cancel.get());
        QByteArray bytes = QByteArray::fromStdString(body);
        onMain([self, kind, result, bytes] {
            if (self) self->checked(kind, result, bytes);
        });
    });
}

void Updater::checked(UpdateCheckKind kind, const platform::HttpsResult& result, const QByteArray& body) {
    if (stage_ != Stage::checking) return;
    // Stored for failed and cancelled checks too, so an unreachable feed is not asked again at
    // once. It must precede scheduleNext(), which computes the wait from this value.
    preferences_.setValue(lastCheckKey, std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
    scheduleNext();
    // A cancel counts only if it stopped the transfer; a feed that had already arrived in full is
    // handled as usual.
    if (!result.ok && cancel_->load()) {
        endSession(std::nullopt);
        return;
    }
    if (!result.ok) {
        fail(transferFailure(result, true));
        return;
    }
    std::optional<AppcastItem> found;
    try {
        // The skipped build is the one updaterelaunch::finish() records after a rollback, which
        // keeps a build that failed to start from being offered again.
        found = appcast::newest(appcast::parse(body), settings_.build, skippedBuild());
    } catch (const ZendryError& e) {
        fail(UpdateFailure(UpdateText::feedNotAFeed, std::nullopt, e.what()));
        return;
    }
    // A feed may announce any size; no download is started for more than an update can be.
    if (found && found->length > appcast::maxArchiveBytes) {
        fail(UpdateFailure::withBytes(UpdateText::announcedTooLarge, appcast::maxArchiveBytes,
                                      "announced " + std::to_string(found->length) + " bytes"));
        return;
    }
    if (!found) {
        delegate_.didNotFindUpdate();
        stage_ = Stage::idle;
        if (kind == UpdateCheckKind::userInitiated) {
            driver_.showUpdateNotFound(catalogue::text(UpdateText::upToDate, language::current()), [] {});
        }
        endSession(std::nullopt);
        return;
    }
    item_ = found;
    stage_ = Stage::awaitingChoice;
    setCanCheck(true);  // a check now brings the waiting update into focus
    const uint64_t session = session_;
    driver_.showUpdateFound(*found, UpdateState{kind == UpdateCheckKind::userInitiated},
                            [this, session](UpdateChoice choice) {
                                if (session_ == session && stage_ == Stage::awaitingChoice) chose(choice);
                            });
}

void Updater::chose(UpdateChoice choice) {
    if (choice != UpdateChoice::install) {
        stage_ = Stage::idle;
        driver_.dismissUpdateInstallation();
        endSession(std::nullopt);
        return;
    }
    download();
}

void Updater::download() {
    stage_ = Stage::downloading;
    setCanCheck(false);
    delegate_.willDownloadUpdate();
    driver_.showDownloadInitiated([] {});
    driver_.showDownloadDidReceiveExpectedContentLength(static_cast<uint64_t>(item_->length));
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<Updater> self = this;
    // The job works on copies, because the members belong to the main thread and `item_` is reset
    // when the session ends.
    const AppcastItem item = *item_;
    const fs::path root = *settings_.root;
    const std::string key = settings_.publicKey;
    const platform::HttpsSettings https = settings_.https;
    const auto cancel = cancel_;
    work_ = QtConcurrent::run([self, item, root, key, https, cancel, this] {
        const ThreadCryptoRelease release;
        Prepared result;
        fs::path archive;
        try {
            auto file = updateinstall::createDownload(root);
            archive = file.path;
            const auto transfer = platform::HttpsClient(https).download(
                item.url, item.length, file.fd.get(),
                [self, this](int64_t n) {
                    onMain([self, n] {
                        if (self && self->stage_ == Stage::downloading)
                            self->driver_.showDownloadDidReceiveData(static_cast<uint64_t>(n));
                    });
                },
                cancel.get());
            // Closed before either result is judged, since a close can report a write error that
            // the transfer did not see. If both failed, the transfer's error is the one reported.
            const bool closed = file.fd.close();
            if (!transfer.ok) throw transferFailure(transfer, false);
            if (!closed) throw UpdateFailure(UpdateText::couldNotDownload, UpdateText::causeNotWritten);
            // Length and signature first: nothing of an unchecked archive is read.
            updateinstall::verify(archive, item.length, item.signature, key);
            onMain([self] {
                if (self) self->driver_.showDownloadDidStartExtractingUpdate();
            });
            result.staged = updateinstall::extract(root, archive, [self, this](double p) {
                onMain([self, p] {
                    if (self && self->stage_ == Stage::downloading) self->driver_.showExtractionReceivedProgress(p);
                });
            });
            try {
                updateinstall::checkTree(result.staged, item.build);
            } catch (...) {
                // The handlers below clear `result.staged`, so this is the last place that still
                // knows the folder. When extract() itself refuses, it has removed its staging
                // already.
                updateinstall::discard(result.staged);
                throw;
            }
        } catch (const UpdateFailure& e) {
            result.error = e;
            result.staged.clear();
        } catch (const std::exception& e) {
            result.error = UpdateFailure(UpdateText::couldNotUnpack, UpdateText::causeNotWritten, e.what());
            result.staged.clear();
        }
        // The archive goes on success as well as on failure, as the staged tree takes its place.
        // The path is empty only when createDownload() threw.
        if (!archive.empty()) updateinstall::discard(archive);
        onMain([self, result, root] {
            if (self) {
                self->prepared(result);
            } else if (!result.staged.empty()) {
                updateinstall::discard(result.staged);
            }
        });
    });
}

void Updater::prepared(const Prepared& result) {
    if (stage_ != Stage::downloading) {
        if (!result.staged.empty()) updateinstall::discard(result.staged);
        return;
    }
    if (result.error) {
        fail(*result.error);
        return;
    }
    // From here the staged tree belongs to the Updater: relaunchChosen() or fail() removes it, or
    // activate() moves it into `versions`.
    staged_ = result.staged;
    stage_ = Stage::awaitingRelaunch;
    const uint64_t session = session_;
    driver_.showReadyToInstallAndRelaunch([this, session](UpdateChoice choice) {
        if (session_ == session && stage_ == Stage::awaitingRelaunch) relaunchChosen(choice);
    });
}

void Updater::relaunchChosen(UpdateChoice choice) {
    if (choice != UpdateChoice::install) {
        updateinstall::discard(staged_);
        staged_.clear();
        stage_ = Stage::idle;
        driver_.dismissUpdateInstallation();
        endSession(std::nullopt);
        return;
    }
    install();
}

void Updater::install() {
    stage_ = Stage::installing;
    std::optional<std::string> previous;
    try {
        // `current` already points at the new build when this returns. The previous build is what
        // the helper goes back to, so without one no relaunch is started.
        previous = updateinstall::activate(*settings_.root, staged_, item_->build);
    } catch (const UpdateFailure& e) {
        staged_.clear();
        fail(e);
        return;
    }
    staged_.clear();
    driver_.showInstallingUpdate(false, [] {});
    if (previous && relaunch) relaunch(item_->build, *previous);
    stage_ = Stage::idle;
    driver_.dismissUpdateInstallation();
    endSession(std::nullopt);
}

void Updater::fail(const UpdateFailure& failure) {
    if (!staged_.empty()) updateinstall::discard(staged_);
    staged_.clear();
    // Taken before the stage is reset, as it depends on it. Only a background check fails quietly;
    // once the person has chosen to install, a failed download is shown even if a background check
    // found the update.
    const bool quietly = stage_ == Stage::checking && !userInitiated_;
    stage_ = Stage::idle;
    const std::string error = failure.what();
    if (log) log("Zendry: update: " + error + (failure.detail().empty() ? "" : " (" + failure.detail() + ")"));
    delegate_.didAbort(error);
    driver_.dismissUpdateInstallation();
    // A scheduled check that could not reach the feed says nothing; the next one tries again.
    if (!quietly) driver_.showUpdaterError(failure.in(language::current()), [] {});
    endSession(error);
}

std::optional<int64_t> Updater::skippedBuild() const {
    const auto stored = preferences_.value(skippedBuildKey);
    if (!stored || !stored->is_number_integer()) return std::nullopt;
    return stored->get<int64_t>();
}

void Updater::endSession(const std::optional<std::string>& error) {
    item_.reset();
    // A cancelled check arrives here still in the checking stage, and this is what frees it for
    // the next one.
    stage_ = Stage::idle;
    setCanCheck(started_);
    delegate_.didFinishUpdateCycle(error);
}

}  // namespace zendry
