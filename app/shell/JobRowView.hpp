#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "core/jobs/Job.hpp"

class QLabel;
class QProgressBar;
class QPushButton;
class QMenu;
class QMimeData;

namespace zendry {

class FileThumbnail;
class QueueModel;

// One job in the list: thumbnail, name, the lines under it, the copy's size or a tag, and the buttons
// of the job's state. Everything shown is built again from the job on each change; every action is a
// call on the queue.
class JobRowView : public QWidget {
    Q_OBJECT

public:
    JobRowView(const Job& job, QueueModel& model, QWidget* parent = nullptr);
    // Sets the job the row stands for and rebuilds what it shows from it.
    void setJob(const Job& job);
    const Uuid& jobID() const { return id_; }
    QString detailText() const;
    QString sizeText() const;
    QString tagText() const;
    // The titles of the visible buttons, leading to trailing (the × button as "×" while it is shown).
    QStringList visibleButtons() const;
    bool showsProgress() const;
    FileThumbnail* thumbnail() const { return thumbnail_; }
    // The context menu as it would open now; the caller owns it.
    QMenu* makeContextMenu();
    // What a drag of the finished copy carries: a new copy's file URL; none when nothing can be dragged.
    std::unique_ptr<QMimeData> makeDragData();
    // The accessible custom actions, in order.
    QStringList accessibleActions() const;
    void performAccessibleAction(int index);
    QString accessibleLabel() const;
    QString accessibleValue() const;

signals:
    void focused(const zendry::Uuid& job);
    void moveFocus(int offset);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openPreview();
    void refreshRemoveButton();
    void elideName();
    void fitDetail();
    void startDrag();

    QueueModel& model_;
    Job job_;
    // The colours set by hand, again for the palette of the moment.
    void restyle();
    bool hasJob_ = false;
    Uuid id_;
    bool hovering_ = false;
    QPoint pressAt_;
    bool pressed_ = false;
    QString fullName_;
    FileThumbnail* thumbnail_;
    QLabel* name_;
    QLabel* detail_;
    QPushButton* offer_;
    QWidget* result_;
    QLabel* size_;
    QLabel* saving_;
    QLabel* tag_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QPushButton* preview_;
    QPushButton* save_;
    QPushButton* remove_;
    QPushButton* reveal_;
};

}  // namespace zendry
