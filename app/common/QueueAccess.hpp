#pragma once

#include <QMetaObject>

#include <functional>
#include <optional>
#include <vector>

#include "core/jobs/Job.hpp"

class QObject;

namespace zendry {

// The queue as the window's features use it, so that they never include the shell that composes them: the
// preview sheet reads and steers its job, the feedback sheet follows the queue's wish to show it. The
// application's QueueModel implements it.
class QueueAccess {
public:
    virtual ~QueueAccess() = default;

    // The jobs as last published; valid until the next publication.
    virtual const std::vector<Job>& jobs() const = 0;
    // Calls `changed` after each publication of the jobs while `context` lives.
    virtual QMetaObject::Connection onJobsChanged(QObject* context, std::function<void()> changed) = 0;
    virtual void awaitAlternatives(const Uuid& job) = 0;
    virtual void choose(const std::optional<PreviewSlot>& slot, const Uuid& job) = 0;
    virtual void request(Alternative alternative, const Uuid& job) = 0;
    virtual bool save(const Uuid& job, const std::optional<PreviewSlot>& slot, bool choosingFolder) = 0;

    virtual bool showsFeedback() const = 0;
    virtual void setShowsFeedback(bool shows) = 0;
    // Calls `changed` whenever the wish to show the feedback sheet changes while `context` lives.
    virtual QMetaObject::Connection onShowsFeedbackChanged(QObject* context, std::function<void()> changed) = 0;
};

}  // namespace zendry
