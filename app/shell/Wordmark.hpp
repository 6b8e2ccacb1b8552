#pragma once

#include <QWidget>

namespace zendry {

// The product name in the header: "zendry" in the text colour and a period in the fixed orange, bold,
// tracked −9 × size ÷ 160; read out as "Zendry".
class Wordmark : public QWidget {
    Q_OBJECT

public:
    explicit Wordmark(int size, QWidget* parent = nullptr);

    QFont wordFont() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
};

}  // namespace zendry
