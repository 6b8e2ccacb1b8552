#pragma once

#include <QWidget>

#include "core/jobs/Job.hpp"

class QLabel;

namespace zendry {

// One job in the list: its file name, the line under it and the copy's size. Focusable, so that the
// arrow keys can move between rows.
class JobRowView : public QWidget {
    Q_OBJECT

public:
    explicit JobRowView(const Job& job, QWidget* parent = nullptr);
    void show(const Job& job);
    const Uuid& jobID() const { return id_; }
    QString detailText() const;
    QString sizeText() const;

signals:
    void focused(const zendry::Uuid& job);
    void moveFocus(int offset);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Uuid id_;
    QLabel* name_;
    QLabel* detail_;
    QLabel* size_;
};

}  // namespace zendry
