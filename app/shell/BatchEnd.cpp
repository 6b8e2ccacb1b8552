/*
 * Turns each change of the job list into signals for the user: a launcher count, a spoken
 * announcement and a request for attention. BatchEnd counts the unfinished jobs and compares them
 * with two memories, the last count sent and whether there was work at the previous change. The
 * announcement is a tiny label whose accessible object, made by a factory installed with the first
 * label, gives screen readers its text. Nothing is sent at construction; the first jobsChanged
 * starts it.
 */
#include "app/shell/BatchEnd.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <mutex>

#include "app/common/SpokenText.hpp"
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
        // None goes out as a count of 0 with count-visible false, which hides the badge. The cast
        // fixes the D-Bus type at 64 bits.
        properties.insert(QStringLiteral("count"), static_cast<qint64>(count.value_or(0)));
        properties.insert(QStringLiteral("count-visible"), count.has_value());
        signal << QStringLiteral("application://zendry.desktop") << properties;
        QDBusConnection::sessionBus().send(signal);
    }
};

class AnnouncerAccessible final : public QAccessibleWidget, public SpokenText {
public:
    explicit AnnouncerAccessible(QWidget* announcer) : QAccessibleWidget(announcer, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QString spokenText() const override { return static_cast<QLabel*>(widget())->text(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast to the exact base is needed: the caller gets a void pointer, and with two base
        // classes the address of the text interface may differ from that of this object.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
};

QAccessibleInterface* announcerFactory(const QString& className, QObject* object) {
    // The name must match the class name Qt's meta-object reports, namespace included, or the
    // label gets a standard accessible object. Null leaves other classes to the other factories.
    if (className == QLatin1String("zendry::Announcer")) return new AnnouncerAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

Announcer::Announcer(QWidget* parent) : QLabel(parent), done_(new QTimer(this)) {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(announcerFactory); });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    done_->setSingleShot(true);
    done_->setInterval(15000);
    connect(done_, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void Announcer::announce(const QString& text) {
    // Hidden first because show() does nothing on a visible widget, so a second text within the 15
    // seconds would bring no new notification. The text is set before show() so that it is in
    // place when the reader asks.
    hide();
    setText(text);
    setAccessibleName(text);
    raise();
    show();
    // Restarts a running timer: with announcements at 0 and 10 seconds, the label hides at 25.
    done_->start();
}

std::unique_ptr<LauncherBadge> LauncherBadge::sessionBus() { return std::make_unique<SessionBusBadge>(); }

BatchEnd::BatchEnd(QueueModel& model, QWidget& window, std::unique_ptr<LauncherBadge> badge)
    : QObject(&window), model_(model), window_(window), badge_(std::move(badge)), announcer_(new Announcer(&window)) {
    isActive = [] { return QApplication::applicationState() == Qt::ApplicationActive; };
    requestAttention = [this] { QApplication::alert(&window_); };
    connect(&model_, &QueueModel::jobsChanged, this, &BatchEnd::update);
}

void BatchEnd::update() {
    const auto& jobs = model_.jobs();
    const auto working = std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return jobstate::isUnfinishedWork(job.state); });
    // Sent on change only: the list publishes many times for one change of its count.
    const std::optional<int> count = working == 0 ? std::nullopt : std::optional<int>(static_cast<int>(working));
    // The outer optional tells whether anything was sent, the inner one whether a count was
    // showing. So the first update sends even when idle, and counts of 3, 3, 2 send twice.
    if (badge_ && (!sentBadge_ || *sentBadge_ != count)) {
        badge_->show(count);
        sentBadge_ = count;
    }
    if (const auto text = BatchStatus::announcement(listWasWorking, jobs, language::current())) {
        announcer_->announce(QString::fromStdString(*text));
    }
    // Fires on the step from some work to none: counts of 2, 1, 0 ask once, at 0.
    if (listWasWorking && working == 0 && !isActive()) requestAttention();
    // Updated last, since both the announcement and the request above need the previous value.
    listWasWorking = working != 0;
}

}  // namespace zendry
