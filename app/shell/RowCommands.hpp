#pragma once

#include <QObject>

#include <optional>

#include "core/jobs/Uuid.hpp"

class QAction;
class QMenu;

namespace zendry {

class QueueModel;

// The job whose row has keyboard focus in the window, if any.
class RowFocus : public QObject {
    Q_OBJECT

public:
    explicit RowFocus(QWidget* window);
    const std::optional<Uuid>& job() const { return job_; }
    void set(std::optional<Uuid> job);

signals:
    void changed();

private:
    std::optional<Uuid> job_;
};

// The File menu's commands for the focused row and the whole list, enabled as the queue allows.
class RowCommands : public QObject {
    Q_OBJECT

public:
    // Inserts the commands into `menu` before `before` (at the end when it is null).
    RowCommands(QueueModel& model, RowFocus& focus, QMenu& menu, QAction* before, QObject* parent = nullptr);
    QAction* preview() const { return preview_; }
    QAction* save() const { return save_; }
    QAction* remove() const { return remove_; }
    QAction* saveAll() const { return saveAll_; }
    QAction* clearFinished() const { return clearFinished_; }

private:
    void refresh();

    QueueModel& model_;
    RowFocus& focus_;
    QAction* preview_;
    QAction* save_;
    QAction* remove_;
    QAction* saveAll_;
    QAction* clearFinished_;
};

}  // namespace zendry
