#pragma once

#include <QWidget>

class QLabel;

namespace zendry {

// The privacy note at the foot of the window: the first of three forms that fits the width it is
// given: the full sentence, the short one, or the lock alone (which still carries the full sentence
// as its help tag and accessible name).
class PrivacyNote : public QWidget {
    Q_OBJECT

public:
    enum class Form { full, brief, symbol };

    explicit PrivacyNote(QWidget* parent = nullptr);
    Form form() const { return form_; }
    void retranslate();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int widthWith(const QString& text) const;
    void choose();

    QLabel* icon_;
    QLabel* text_;
    QString full_;
    QString brief_;
    Form form_ = Form::full;
};

}  // namespace zendry
