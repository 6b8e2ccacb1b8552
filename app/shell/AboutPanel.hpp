#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QLabel;

namespace zendry {

// Zendry's own About window: icon, name, version and build, and the x264 credit with its source link.
class AboutPanel : public QDialog {
    Q_OBJECT
public:
    explicit AboutPanel(QWidget* parent = nullptr);

    // The display version, else the short version, else nothing at all.
    static std::string versionText(const std::optional<std::string>& display,
                                   const std::optional<std::string>& shortVersion);
    // The credit as rich text, its address a link.
    static QString creditHtml(const std::string& credit);

    QLabel* version() const { return version_; }
    QLabel* credits() const { return credits_; }

private:
    QLabel* version_;
    QLabel* credits_;
};

}  // namespace zendry
