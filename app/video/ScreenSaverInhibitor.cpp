/*
 * Holds the desktop's screensaver off by an asynchronous request over the session bus and keeps
 * the cookie that the reply brings. The latest wish lives in wanted_, a pending request in
 * asking_, and the held cookie in cookie_. Because the reply may come after the wish has changed,
 * its handler looks at wanted_ before it stores the cookie.
 */
#include "app/video/ScreenSaverInhibitor.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zendry {
namespace {

QDBusMessage call(const char* method) {
    return QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                          "org.freedesktop.ScreenSaver", method);
}

void unInhibit(uint32_t cookie) {
    QDBusMessage message = call("UnInhibit");
    message << cookie;
    QDBusConnection::sessionBus().asyncCall(message);
}

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor() = default;

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    if (cookie_) unInhibit(*cookie_);
}

void ScreenSaverInhibitor::inhibit() {
    wanted_ = true;
    // At most one request or cookie exists at a time. If inhibit, release and inhibit follow one
    // another before the reply, one request is sent and its cookie is kept.
    if (cookie_ || asking_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage message = call("Inhibit");
    message << QStringLiteral("Zendry") << QStringLiteral("Playing a video comparison");
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        asking_ = false;
        const QDBusPendingReply<uint32_t> reply = *w;
        w->deleteLater();
        if (reply.isError()) return;
        // Paused while the answer was on its way: give the cookie back at once.
        if (!wanted_)
            unInhibit(reply.value());
        else
            cookie_ = reply.value();
    });
}

void ScreenSaverInhibitor::release() {
    wanted_ = false;
    if (!cookie_) return;
    unInhibit(*cookie_);
    cookie_.reset();
}

}  // namespace zendry
