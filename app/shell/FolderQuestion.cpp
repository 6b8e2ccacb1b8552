/*
 * Asks for a folder in a dialog that sets the caller's reason above an embedded chooser: ask()
 * builds it on the stack, blocks in exec() and reads chosen() before the dialog is destroyed.
 */
#include "app/shell/FolderQuestion.hpp"

#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace zendry {

FolderQuestion::FolderQuestion(const FolderChoice& choice, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("folderQuestion"));
    setWindowTitle(QStringLiteral("Zendry"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(10);
    reason_ = new QLabel(QString::fromStdString(choice.message), this);
    reason_->setObjectName(QStringLiteral("folderReason"));
    reason_->setWordWrap(true);
    reason_->setTextFormat(Qt::PlainText);
    column->addWidget(reason_);
    // The toolkit's own chooser, laid into this dialog: a desktop's native one could not show the reason.
    chooser_ = new QFileDialog(this);
    // A file dialog is a window of its own even with a parent; the plain widget flag lets the
    // layout place it here.
    chooser_->setWindowFlags(Qt::Widget);
    chooser_->setOption(QFileDialog::DontUseNativeDialog);
    chooser_->setFileMode(QFileDialog::Directory);
    chooser_->setOption(QFileDialog::ShowDirsOnly);
    chooser_->setLabelText(QFileDialog::Accept, QString::fromStdString(choice.prompt));
    if (choice.startFolder) chooser_->setDirectory(QString::fromStdString(choice.startFolder->string()));
    column->addWidget(chooser_, 1);
    // The chooser's own buttons end the whole question: its result becomes this dialog's, which
    // chosen() tests.
    connect(chooser_, &QDialog::finished, this, [this](int result) { done(result); });
    resize(760, 520);
}

// None unless the dialog was accepted with something selected; otherwise the first selected
// folder.
std::optional<std::filesystem::path> FolderQuestion::chosen() const {
    if (result() != QDialog::Accepted || chooser_->selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(chooser_->selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> FolderQuestion::ask(const FolderChoice& choice, QWidget* parent) {
    FolderQuestion question(choice, parent);
    question.exec();
    return question.chosen();
}

}  // namespace zendry
