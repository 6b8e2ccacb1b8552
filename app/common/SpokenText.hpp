#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>

#include <algorithm>

namespace zendry {

// The words an accessible element speaks, offered as its text: Qt's bridge to the desktop's accessibility
// bus carries a value as a number only, so screen readers find the words here and in the description.
// Read-only, without a caret or selection.
class SpokenText : public QAccessibleTextInterface {
public:
    virtual QString spokenText() const = 0;

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString words = spokenText();
        if (end < 0 || end > words.size()) end = int(words.size());
        start = std::clamp(start, 0, end);
        return words.mid(start, end - start);
    }
    int characterCount() const override { return int(spokenText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }
};

}  // namespace zendry
