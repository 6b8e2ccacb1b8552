/*
 * Makes the fonts and labels of the video comparison by scaling the point size of a given font and
 * by handing label making to the shared sheet style.
 */
#include "app/video/VideoTextStyle.hpp"

#include <QLabel>

#include "app/common/SheetStyle.hpp"

namespace zendry::videotext {

QFont styled(QFont font, TextStyle style, QFont::Weight weight) {
    double factor = 1.0;
    switch (style) {
        case TextStyle::caption: factor = 0.85; break;
        case TextStyle::callout: factor = 0.94; break;
        case TextStyle::body: factor = 1.0; break;
        case TextStyle::title3: factor = 1.25; break;
    }
    // Works on point sizes, so the base font must have one: 10 points as a caption become 8.5.
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

QFont fixedCaption(const QFont& base) { return styled(base, TextStyle::caption); }

void setSecondary(QLabel* label) { label->setForegroundRole(QPalette::PlaceholderText); }

QLabel* plainLabel(const QString& text, QWidget* parent) {
    return sheetstyle::plainLabel(text, parent, false, Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace zendry::videotext
