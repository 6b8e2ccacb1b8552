/*
 * Gives Qt's accessibility layer its own interfaces for two widget classes, built by a factory
 * that goes by class name. The interfaces keep no copy of the state: answers are read from the
 * widget at each query, and changes go through the view's methods. The divider's role, texts,
 * offered interfaces and actions all depend on sideBySide(), so a change to one of them has to
 * keep the others in step.
 */
#include "app/compare/CompareAccessibility.hpp"
#include "app/common/ChromeText.hpp"
#include "app/common/SpokenText.hpp"

#include <QAccessibleWidget>

#include <mutex>

#include "app/compare/ComparisonView.hpp"
#include "app/compare/InspectorPanel.hpp"
#include "core/text/Chrome.hpp"

namespace zendry {

namespace {

// The slider layout is one element: the divider, adjustable, with the zoom action. Its value is the
// percentage of the original shown, as a number and, in the description and the text, as the words
// spoken ("50 percent original, 100 percent zoom"). In the side-by-side layout the view is a plain group
// of its two panes.
class DividerAccessible final : public QAccessibleWidget, public QAccessibleValueInterface, public SpokenText {
public:
    explicit DividerAccessible(ComparisonView* view) : QAccessibleWidget(view, QAccessible::Slider) {}

    // The cast holds because the constructor accepts nothing but a ComparisonView.
    ComparisonView* view() const { return static_cast<ComparisonView*>(widget()); }

    QAccessible::Role role() const override { return view()->sideBySide() ? QAccessible::Grouping : QAccessible::Slider; }

    QString text(QAccessible::Text t) const override {
        if (view()->sideBySide()) return QAccessibleWidget::text(t);
        switch (t) {
            case QAccessible::Name: return chromeText(Chrome::comparisonDivider);
            case QAccessible::Value:
            case QAccessible::Description: return view()->accessibleValue();
            case QAccessible::Help: return chromeText(Chrome::dividerHint);
            default: return QAccessibleWidget::text(t);
        }
    }
    QString spokenText() const override { return view()->sideBySide() ? QString() : view()->accessibleValue(); }

    // The result travels as void* and the caller casts it back to the interface it asked for. With
    // several base classes at different addresses, each branch must therefore cast to exactly that
    // interface first.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (!view()->sideBySide()) {
            if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
            if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // Whole percent, truncated as the words are.
    QVariant currentValue() const override { return static_cast<int>(view()->comparison().percent()); }
    // Values arrive on the 0 to 100 scale of currentValue(), while moveDivider() takes a fraction:
    // 25 becomes 0.25.
    void setCurrentValue(const QVariant& value) override { view()->moveDivider(value.toDouble() / 100); }
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    // The step is a fraction too, brought to the same percent scale.
    QVariant minimumStepSize() const override { return PreviewComparison::dividerStep * 100; }

    QStringList actionNames() const override {
        if (view()->sideBySide()) return {};
        return {increaseAction(), decreaseAction(), view()->zoomActionName()};
    }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    // Compares with the same names that actionNames() hands out, asking the view again for the
    // zoom action's. The layout is checked again because it may have changed since the names were
    // read.
    void doAction(const QString& name) override {
        if (view()->sideBySide()) return;
        if (name == increaseAction()) {
            view()->adjust(true);
        } else if (name == decreaseAction()) {
            view()->adjust(false);
        } else if (name == view()->zoomActionName()) {
            view()->toggleZoom();
        }
    }
};

// A row reads as its label in its own case, with its value.
class InspectorRowAccessible final : public QAccessibleWidget {
public:
    explicit InspectorRowAccessible(InspectorRow* row) : QAccessibleWidget(row, QAccessible::StaticText) {}
    InspectorRow* row() const { return static_cast<InspectorRow*>(widget()); }
    // Together with child(), makes the row a single element, whatever widgets it holds.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->label();
        if (t == QAccessible::Value) return row()->value();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Qt passes the meta-object's class name, namespace included, so renaming a class or the
    // namespace must be repeated here. Returning null leaves the object to Qt's other factories
    // and defaults.
    if (className == QLatin1String("zendry::ComparisonView"))
        return new DividerAccessible(static_cast<ComparisonView*>(object));
    if (className == QLatin1String("zendry::InspectorRow"))
        return new InspectorRowAccessible(static_cast<InspectorRow*>(object));
    return nullptr;
}

}  // namespace

// Has to run before anything asks for these widgets' interfaces: Qt caches the one it finds for an
// object, so a default obtained earlier would stay.
void installCompareAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

}  // namespace zendry
