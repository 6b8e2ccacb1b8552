/*
 * Lays out the facts of two videos as a grid of labels. fill() has VideoFactsComparison pair up
 * the values, puts a header over one VideoFactsRow per line, and then goes back through the labels
 * to set the column widths, because the rows have separate layouts that know nothing of one
 * another. The widget hides itself when built and shows itself at the end of fill(), which
 * installs the widget's layout and so is meant to run once.
 */
#include "app/video/VideoFactsTable.hpp"
#include "app/common/ChromeText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "app/video/VideoGlyphs.hpp"
#include "app/video/VideoTextStyle.hpp"
#include "core/presentation/PreviewChoices.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"

namespace zendry {

using namespace videotext;

VideoFactsRow::VideoFactsRow(VideoFactsComparison::Line line, QWidget* parent) : QWidget(parent), line_(std::move(line)) {
    auto* cells = new QHBoxLayout(this);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(18);
    QLabel* label = plainLabel(QString::fromStdString(line_.label), this);
    label->setFont(styled(font(), TextStyle::caption));
    // Right alignment puts the label text next to the values once fill() has widened the column.
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setSecondary(label);
    QLabel* original = plainLabel(QString::fromStdString(line_.original), this);
    QLabel* copy = plainLabel(QString::fromStdString(line_.copy), this);
    original->setFont(fixedCaption(font()));
    QFont copyFont = fixedCaption(font());
    // The weight is set before fill() measures the cell, so the wider bold text counts towards the
    // column width.
    if (line_.changed()) copyFont.setWeight(QFont::DemiBold);
    copy->setFont(copyFont);
    // The order label, original, copy is relied on by fill(), which reads cells() by index 0 to 2.
    for (QLabel* cell : {label, original, copy}) {
        cells->addWidget(cell);
        cells_.push_back(cell);
    }
    // The stretch takes the spare width, so the cells stay packed on the left.
    cells->addStretch(1);
}

QString VideoFactsRow::accessibleLabel() const {
    const Language lang = language::current();
    std::string label =
        catalogue::text(Chrome::factLine, {PhraseArgument(line_.label), PhraseArgument(line_.original), PhraseArgument(line_.copy)}, lang);
    // Says in words what the bold weight shows to the eye.
    if (line_.changed()) label += catalogue::text(Chrome::factChanged, lang);
    return QString::fromStdString(label);
}

// A widget hidden explicitly stays hidden when its parent is shown, so fill() has to call show().
VideoFactsTable::VideoFactsTable(QWidget* parent) : QWidget(parent) { hide(); }

void VideoFactsTable::fill(const VideoFacts& original, const VideoFacts& copy) {
    const VideoFactsComparison table = VideoFactsComparison::make(original, copy, false, language::current());
    auto* block = new QVBoxLayout(this);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(6);
    auto* grid = new QVBoxLayout;
    grid->setSpacing(3);
    // The header: an empty cell over the labels, then the two files' titles.
    auto* header = new QWidget(this);
    auto* headerCells = new QHBoxLayout(header);
    headerCells->setContentsMargins(0, 0, 0, 0);
    // Same margins and spacing as in VideoFactsRow; with other values the titles would not stand
    // over their columns.
    headerCells->setSpacing(18);
    std::vector<QLabel*> headerLabels{new QLabel(header), plainLabel(chromeText(Chrome::original), header),
                                      plainLabel(QString::fromStdString(PreviewChoices::videoTitle()), header)};
    for (QLabel* l : headerLabels) {
        l->setFont(styled(font(), TextStyle::caption, QFont::DemiBold));
        headerCells->addWidget(l);
    }
    headerCells->addStretch(1);
    grid->addWidget(header);
    std::vector<std::vector<QLabel*>> columns(3);
    // The titles join the columns too, so a title wider than the values below it sets the width.
    for (size_t i = 0; i < 3; ++i) columns[i].push_back(headerLabels[i]);
    for (const VideoFactsComparison::Line& line : table.lines) {
        auto* row = new VideoFactsRow(line, this);
        rows_.push_back(row);
        grid->addWidget(row);
        for (size_t i = 0; i < 3; ++i) columns[i].push_back(row->cells()[i]);
    }
    // One width per column, so the rows line up as a grid.
    for (auto& cells : columns) {
        // Cells of 40, 75 and 60 pixels all become 75 wide. The fonts must be final by now, since
        // sizeHint() depends on them.
        int widest = 0;
        for (QLabel* cell : cells) widest = std::max(widest, cell->sizeHint().width());
        for (QLabel* cell : cells) cell->setFixedWidth(widest);
    }
    block->addLayout(grid);
    if (table.hdrNote) {
        auto* note = new QHBoxLayout;
        note->setSpacing(6);
        auto* sun = new QLabel(this);
        sun->setPixmap(videoglyphs::icon(videoglyphs::sun(), palette().color(QPalette::PlaceholderText), QSize(14, 14))
                           .pixmap(14, 14));
        hdrNote_ = plainLabel(QString::fromStdString(*table.hdrNote), this);
        hdrNote_->setFont(styled(font(), TextStyle::caption));
        hdrNote_->setWordWrap(true);
        setSecondary(hdrNote_);
        // The symbol stays beside the first line when the note wraps; the note takes the remaining
        // width.
        note->addWidget(sun, 0, Qt::AlignTop);
        note->addWidget(hdrNote_, 1);
        block->addLayout(note);
    }
    show();
}

}  // namespace zendry
