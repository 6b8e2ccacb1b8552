#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace zendry {

// A transparent layer over the comparison's pictures that turns pointer, wheel and key input into
// calls of its handler. It keeps no comparison state. Its bottom-right corner is left open so that
// the zoom button below it gets its own clicks.
class ComparisonSurface : public QWidget {
    Q_OBJECT
public:
    enum class Key { escape, left, right, up, down, space };

    // Points are in the surface's coordinates: top-left origin, y growing downwards.
    struct Handler {
        std::function<void(QPointF, int)> press;  // point, click count
        std::function<void(QPointF)> move;
        std::function<void()> release;
        std::function<bool(QSizeF)> scroll;  // true when the scroll was used
        std::function<bool(Key)> key;         // true when the key was used
        std::function<Qt::CursorShape(QPointF)> cursor;
    };

    static constexpr int cornerWidth = 76;
    static constexpr int cornerHeight = 42;
    // Points a line-based wheel notch scrolls.
    static constexpr double lineScroll = 10;

    // A handler that passes everything on to the same-named members of a comparison view.
    template <class View>
    static Handler forwardingTo(View* view) {
        Handler h;
        h.press = [view](QPointF p, int clicks) { view->press(p, clicks); };
        h.move = [view](QPointF p) { view->move(p); };
        h.release = [view] { view->release(); };
        h.scroll = [view](QSizeF d) { return view->scroll(d); };
        h.key = [view](Key k) { return view->key(k); };
        h.cursor = [view](QPointF p) { return view->cursor(p); };
        return h;
    }

    explicit ComparisonSurface(Handler handler, QWidget* parent = nullptr);
    ~ComparisonSurface() override;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Whether a point of the surface is its own: inside, and not in the open corner.
    bool hits(QPoint p) const;
    static std::optional<Key> keyFor(int qtKey);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCursor(QPointF p);
    bool keyEvent(QObject* watched, QKeyEvent* event);

    Handler handler_;
    // A key taken at its shortcut override: its press that follows is swallowed without asking again.
    std::optional<int> takenAtOverride_;
};

}  // namespace zendry
