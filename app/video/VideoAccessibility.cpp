/*
 * Supplies Qt with accessible interfaces for three widgets of the video comparison, so that they
 * are read as words instead of as bare widgets. Qt passes a widget's class name to the factory,
 * which picks the matching interface. The interfaces hold no state of their own: each answer is
 * taken from the widget at the moment of asking, and actions or new values go back to the
 * comparison view.
 */
#include "app/video/VideoAccessibility.hpp"
#include "app/common/SpokenText.hpp"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

#include "app/video/VideoComparisonView.hpp"
#include "app/video/VideoControlBar.hpp"
#include "app/video/VideoFactsTable.hpp"
#include "app/video/VideoPair.hpp"
#include "core/text/Language.hpp"

namespace zendry {

namespace {

// The comparison row is one adjustable element: its value is the divider's whole percent as a number,
// and the spoken words ("50 percent original, 0:03 of 1:20, paused") in the description and the text.
class ComparisonRowAccessible final : public QAccessibleWidget, public QAccessibleValueInterface, public SpokenText {
public:
    explicit ComparisonRowAccessible(VideoComparisonRow* row) : QAccessibleWidget(row, QAccessible::Slider) {}
    VideoComparisonView* view() const { return static_cast<VideoComparisonRow*>(widget())->view(); }
    // Reporting no children hides the area's inner layers and the zoom button from assistive
    // technology. What they offer is reached through this element's value and actions instead.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return view()->accessibleLabel();
        if (t == QAccessible::Value || t == QAccessible::Description) return view()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    QString spokenText() const override { return view()->accessibleValue(); }
    // The result is an untyped pointer, so each interface needs its own cast: with several base
    // classes their parts lie at different addresses, and a plain this would be read as the wrong
    // type.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return static_cast<int>(view()->comparison().percent()); }
    // Takes whole percents and passes on a fraction, so 35 places the divider at 0.35. In the side
    // by side layout there is no divider to place and the value is ignored.
    void setCurrentValue(const QVariant& value) override {
        if (view()->mode() == VideoComparisonView::Mode::divider) view()->setFraction(value.toDouble() / 100);
    }
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 5; }
    QStringList actionNames() const override { return view()->accessibleActions(); }
    // The view matches an action by the very name it listed, and that name is already the text to
    // show, so it goes back unchanged.
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override { view()->performAccessibleAction(name); }
};

class FactsRowAccessible final : public QAccessibleWidget {
public:
    explicit FactsRowAccessible(VideoFactsRow* row) : QAccessibleWidget(row, QAccessible::StaticText) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<VideoFactsRow*>(widget())->accessibleLabel();
        return QAccessibleWidget::text(t);
    }
};

// The timeline reads as its spoken position ("0:05 of 1:23"), not as milliseconds.
class TimelineAccessible final : public QAccessibleWidget {
public:
    explicit TimelineAccessible(VideoTimelineSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}
    QString text(QAccessible::Text t) const override {
        // Builds the words on each request from the pair's present time and the current language,
        // so nothing here can go stale. Other texts fall through to Qt's own answer.
        if (t == QAccessible::Value) {
            const VideoPair& pair = static_cast<VideoTimelineSlider*>(widget())->pair();
            return QString::fromStdString(pair.timeline().spoken(pair.time(), language::current()));
        }
        return QAccessibleWidget::text(t);
    }
};

// The names must match the meta-object's class names exactly, namespace included; a renamed class
// would quietly lose its interface here. Null means that this factory has no interface for the
// class, and Qt goes on looking elsewhere.
QAccessibleInterface* videoAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("zendry::VideoComparisonRow"))
        return new ComparisonRowAccessible(static_cast<VideoComparisonRow*>(object));
    if (className == QLatin1String("zendry::VideoFactsRow"))
        return new FactsRowAccessible(static_cast<VideoFactsRow*>(object));
    if (className == QLatin1String("zendry::VideoTimelineSlider"))
        return new TimelineAccessible(static_cast<VideoTimelineSlider*>(object));
    return nullptr;
}

}  // namespace

void installVideoAccessibility() {
    // Each comparison view calls this from its constructor, but only the first call registers the
    // factory.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(videoAccessibleFactory); });
}

}  // namespace zendry
