/*
 * Tracks which job's row has keyboard focus and keeps a set of menu actions in step with it and
 * with the queue. RowFocus turns focus changes into an optional job id and signals when that id
 * changes; RowCommands refreshes the enabled states on that signal and on the model's jobsChanged.
 * The actions call the model directly, the focused-row ones with whichever id is current at the
 * time.
 */
#include "app/shell/RowCommands.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include "app/common/ChromeText.hpp"
#include "app/shell/JobRowView.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "core/presentation/PreviewChoices.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"
#include "core/text/Phrase.hpp"

namespace zendry {

RowFocus::RowFocus(QWidget* window) : QObject(window) {
    // A row of this window with keyboard focus names the job; anything else names none.
    connect(qApp, &QApplication::focusChanged, this, [this, window](QWidget*, QWidget* now) {
        auto* row = qobject_cast<JobRowView*>(now);
        if (row != nullptr && row->window() == window) set(row->jobID());
        else if (now == nullptr || now->window() == window) set(std::nullopt);
    });
}

void RowFocus::set(std::optional<Uuid> job) {
    // An unchanged job sends no signal, so listeners refresh only on a real change.
    if (job == job_) return;
    job_ = std::move(job);
    emit changed();
}

RowCommands::RowCommands(QueueModel& model, RowFocus& focus, QMenu& menu, QAction* before, QObject* parent)
    : QObject(parent), model_(model), focus_(focus) {
    const Language language = language::current();
    auto make = [&](Chrome title, const QKeySequence& keys, auto act) {
        auto* action = new QAction(chromeText(title), &menu);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, act);
        // The action goes in just ahead of `before`, so the order of the make() calls is the order
        // in the menu.
        menu.insertAction(before, action);
        return action;
    };
    // Each focused-row command reads the focus when it runs.
    auto onFocused = [this](auto call) {
        return [this, call] {
            if (const auto job = focus_.job()) call(*job);
        };
    };
    menu.insertSeparator(before);
    preview_ = make(Chrome::preview, QKeySequence(Qt::CTRL | Qt::Key_Y), onFocused([this](const Uuid& id) { model_.setPreview(id); }));
    save_ = make(Chrome::save, QKeySequence(Qt::CTRL | Qt::Key_S), onFocused([this](const Uuid& id) { model_.save(id); }));
    save_->setToolTip(QString::fromStdString(savehint::one(std::nullopt, language)));
    remove_ = make(Chrome::removeFromList, QKeySequence(Qt::CTRL | Qt::Key_Backspace),
                   onFocused([this](const Uuid& id) { model_.remove(id); }));
    menu.insertSeparator(before);
    saveAll_ = make(Chrome::saveAll, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), [this] { model_.saveAll(); });
    saveAll_->setToolTip(QString::fromStdString(savehint::all()));
    clearFinished_ = make(Chrome::clearFinished, QKeySequence(Qt::CTRL | Qt::Key_K), [this] { model_.clearFinished(); });
    menu.setToolTipsVisible(true);
    connect(&focus_, &RowFocus::changed, this, &RowCommands::refresh);
    connect(&model_, &QueueModel::jobsChanged, this, &RowCommands::refresh);
    // The five actions must exist by now, since refresh() dereferences them all.
    refresh();
}

void RowCommands::refresh() {
    const auto& job = focus_.job();
    // The test for a job comes first, since the id may be dereferenced only when there is one.
    preview_->setEnabled(job && model_.offersACopy(*job));
    save_->setEnabled(job && model_.canSave(*job));
    remove_->setEnabled(job.has_value());
    saveAll_->setEnabled(!model_.savableJobs().empty());
    clearFinished_->setEnabled(!model_.jobs().empty());
}

}  // namespace zendry
