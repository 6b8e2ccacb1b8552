#pragma once
// The text pieces the video comparison's parts share: the main window's type sizes and its label kinds.

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace zendry::videotext {

// The main window's type sizes, relative to the desktop's own font.
enum class TextStyle { caption, callout, body, title3 };

QFont styled(QFont font, TextStyle style, QFont::Weight weight = QFont::Normal);
// Digits of equal width in the window's own caption font, not a typewriter face: the desktop's sans fonts
// (DejaVu, Noto, Cantarell) draw their digits tabular by default, and Qt 6.4 has no font-feature switch.
QFont fixedCaption(const QFont& base);
// The secondary role, not a colour taken now: it follows the palette when the appearance changes.
void setSecondary(QLabel* label);
// Runtime text (file facts, sentences, titles) on one line, centred on its row.
QLabel* plainLabel(const QString& text, QWidget* parent);

}  // namespace zendry::videotext
