#pragma once

#include <QLabel>
#include <QWidget>

#include "core/presentation/InspectorMetrics.hpp"

namespace zendry {

// One fact of the inspector: its label in capitals above its value, which wraps.
class InspectorRow : public QWidget {
    Q_OBJECT
public:
    InspectorRow(const InspectorMetrics::Row& row, QWidget* parent = nullptr);
    QString label() const { return label_; }
    QString value() const { return value_; }
    QLabel* labelView() const { return labelView_; }
    QLabel* valueView() const { return valueView_; }
    InspectorMetrics::Row::Tone tone() const { return tone_; }
    // The colour the value is drawn in, for its tone.
    QColor valueColour() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    QString label_;
    QString value_;
    InspectorMetrics::Row::Tone tone_;
    QLabel* labelView_;
    QLabel* valueView_;
};

// The column beside the comparison listing the copy's sizes and saving: exactly 168 points wide,
// as tall as it is given, rows from the top.
class InspectorPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 168;
    static constexpr int margin = 14;

    explicit InspectorPanel(const InspectorMetrics& metrics, QWidget* parent = nullptr);
    void setMetrics(const InspectorMetrics& metrics);
    const InspectorMetrics& metrics() const { return metrics_; }
    QList<InspectorRow*> rows() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    InspectorMetrics metrics_;
};

}  // namespace zendry
