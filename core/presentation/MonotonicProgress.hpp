#pragma once

namespace zendry {

// A progress bar that never moves back. When the real fraction drops (files were added), the bar holds
// its place and then covers the width left in proportion to the real progress still to come.
class MonotonicProgress {
public:
    // The fraction drawn, 0...1.
    double shown() const { return shown_; }

    // `real` is the list's fraction; `settled` means no job is queued or running, which resets the bar.
    void update(double real, bool settled);

    bool operator==(const MonotonicProgress&) const = default;

private:
    double shown_ = 0;
    double lastReal_ = 0;
    double anchorReal_ = 0;
    double anchorShown_ = 0;
};

}  // namespace zendry
