/*
 * Builds the About dialog as a single column in its constructor, with two static helpers doing the
 * text work. The version line comes from the application info, falls back to Qt's application
 * version, and stays blank when neither gives one. The credit is fetched in the current language,
 * turned into HTML and shown in a label that opens its links itself.
 */
#include "app/shell/AboutPanel.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/common/ChromeText.hpp"
#include "app/common/ThisApplication.hpp"
#include "core/presentation/AboutCredits.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"

namespace zendry {

// Only presence counts here: a present but empty display string still wins over the short version,
// so callers must pass nullopt for "none".
std::string AboutPanel::versionText(const std::optional<std::string>& display,
                                    const std::optional<std::string>& shortVersion) {
    if (display) return *display;
    if (shortVersion) return *shortVersion;
    return "";
}

QString AboutPanel::creditHtml(const std::string& credit) {
    // Escaping comes before linking; the other way round, the inserted anchor tags would be
    // escaped too and show as plain text.
    QString html = QString::fromStdString(credit).toHtmlEscaped();
    // The last character may not be a full stop, comma or semicolon, so punctuation ending a
    // sentence stays outside the link.
    static const QRegularExpression address(QStringLiteral("(https://[^\\s<>\"]+[^\\s<>\".,;])"));
    // The address never breaks at its slashes: it goes to a line of its own when the line has no room.
    html.replace(address, QStringLiteral("<a href=\"\\1\" style=\"white-space: nowrap\">\\1</a>"));
    return html;
}

AboutPanel::AboutPanel(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about"));
    const Language language = language::current();
    setWindowTitle(chromeText(Chrome::aboutZendry));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 18);
    column->setSpacing(8);

    auto* icon = new QLabel(this);
    QIcon picture = QIcon::fromTheme(QStringLiteral("zendry"), QApplication::windowIcon());
    icon->setPixmap(picture.pixmap(64, 64));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* name = new QLabel(QStringLiteral("Zendry"), this);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    name->setFont(bold);
    column->addWidget(name, 0, Qt::AlignHCenter);

    // A build without a version of its own shows none rather than a made-up one.
    const ApplicationInfo& info = thisApplication();
    // With version "dev", application version "1.4" and build "37", the label reads "1.4 (37)".
    const std::optional<std::string> display =
        info.version == "dev" ? std::nullopt : std::optional<std::string>(info.version);
    const QString shortVersion = QCoreApplication::applicationVersion();
    const std::string text =
        versionText(display, shortVersion.isEmpty() ? std::nullopt : std::optional(shortVersion.toStdString()));
    version_ = new QLabel(this);
    // The build number appears only beside a version, never alone.
    if (!text.empty()) version_->setText(QStringLiteral("%1 (%2)").arg(QString::fromStdString(text),
                                                                       QString::fromStdString(info.build)));
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(version_, 0, Qt::AlignHCenter);

    credits_ = new QLabel(this);
    credits_->setTextFormat(Qt::RichText);
    credits_->setText(creditHtml(aboutcredits::credit(language)));
    // Without this a click would only emit linkActivated, which nothing here handles.
    credits_->setOpenExternalLinks(true);
    credits_->setWordWrap(true);
    credits_->setAlignment(Qt::AlignHCenter);
    QFont small = credits_->font();
    small.setPointSize(11);
    credits_->setFont(small);
    credits_->setMinimumWidth(380);
    column->addSpacing(6);
    column->addWidget(credits_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

}  // namespace zendry
