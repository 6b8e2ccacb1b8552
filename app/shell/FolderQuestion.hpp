#pragma once

#include <QDialog>

#include <filesystem>
#include <optional>

#include "app/shell/queue/QueueServices.hpp"

class QFileDialog;
class QLabel;

namespace zendry {

// The folder question of a save: why it is asked and what happens, in full words inside the dialog
// (never squeezed into its title), above the folder chooser with its "Save Here" button.
class FolderQuestion : public QDialog {
    Q_OBJECT

public:
    FolderQuestion(const FolderChoice& choice, QWidget* parent = nullptr);
    // Runs the question modally; the chosen folder, none when it was dismissed.
    static std::optional<std::filesystem::path> ask(const FolderChoice& choice, QWidget* parent);

    QLabel* reason() const { return reason_; }
    QFileDialog* chooser() const { return chooser_; }
    std::optional<std::filesystem::path> chosen() const;

private:
    QLabel* reason_;
    QFileDialog* chooser_;
};

}  // namespace zendry
