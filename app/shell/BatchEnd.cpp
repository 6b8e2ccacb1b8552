#include "app/shell/BatchEnd.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QVariantMap>

#include <algorithm>

#include "app/shell/queue/QueueModel.hpp"
#include "core/presentation/BatchStatus.hpp"
#include "core/presentation/RowPresentation.hpp"
#include "core/text/Language.hpp"

namespace zendry {

namespace {

// Whether the list had work at its previous change: one for the whole process.
bool listWasWorking = false;

class SessionBusBadge : public LauncherBadge {
public:
    void show(std::optional<int> count) override {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/zendry/Zendry"),
                                                         QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                         QStringLiteral("Update"));
        QVariantMap properties;
        properties.insert(QStringLiteral("count"), static_cast<qint64>(count.value_or(0)));
        properties.insert(QStringLiteral("count-visible"), count.has_value());
        signal << QStringLiteral("application://zendry.desktop") << properties;
        QDBusConnection::sessionBus().send(signal);
    }
};

// The announcer is a hidden alert; screen readers speak what it is given.
class Announcer : public QLabel {
public:
    using QLabel::QLabel;
};

}  // namespace

std::unique_ptr<LauncherBadge> LauncherBadge::sessionBus() { return std::make_unique<SessionBusBadge>(); }

BatchEnd::BatchEnd(QueueModel& model, QWidget& window, std::unique_ptr<LauncherBadge> badge)
    : QObject(&window), model_(model), window_(window), badge_(std::move(badge)), announcer_(new Announcer(&window)) {
    isActive = [] { return QApplication::applicationState() == Qt::ApplicationActive; };
    requestAttention = [this] { QApplication::alert(&window_); };
    announcer_->hide();
    connect(&model_, &QueueModel::jobsChanged, this, &BatchEnd::update);
}

void BatchEnd::update() {
    const auto& jobs = model_.jobs();
    const auto working = std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return jobstate::isUnfinishedWork(job.state); });
    if (badge_) badge_->show(working == 0 ? std::nullopt : std::optional<int>(static_cast<int>(working)));
    if (const auto text = BatchStatus::announcement(listWasWorking, jobs, language::current())) {
        announcer_->setText(QString::fromStdString(*text));
        announcer_->setAccessibleName(announcer_->text());
        QAccessibleEvent event(announcer_, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
    if (listWasWorking && working == 0 && !isActive()) requestAttention();
    listWasWorking = working != 0;
}

}  // namespace zendry
