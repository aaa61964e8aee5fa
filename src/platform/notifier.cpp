#include "platform/notifier.h"

#include "platform/desktopbus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// The server keeps the notification as long as it keeps any.
constexpr int kServerDefaultTimeout = -1;

QDBusMessage call(const char* method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// Runs `done` with the reply of a call made without waiting for it.
template <class Reply>
void whenAnswered(QObject* owner, const QDBusPendingCall& pending,
                  std::function<void(const Reply&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(pending, owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         const Reply reply = *watcher;
                         if (!reply.isError())
                             done(reply);
                     });
}

} // namespace

TDesktopNotifier::TDesktopNotifier(QObject* parent) : QObject(parent) {}

void TDesktopNotifier::Notify(const QString& summary, const QString& body,
                              std::vector<Action> actions,
                              std::function<void(const QString&)> invoked) {
    QDBusConnection bus = DesktopBus();
    if (!bus.isConnected())
        return;
    m_summary = summary;
    m_body = body;
    m_actions = std::move(actions);
    m_invoked = std::move(invoked);
    m_id = 0;
    m_early.clear();
    // Listened for on the connection the notification goes out on; a
    // second subscription of the same connection is none.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    // What the server can show decides what is sent: asked first, each
    // time, since a desktop may change its server while the program runs.
    // Where no server runs the question fails, and nothing is sent.
    whenAnswered<QDBusPendingReply<QStringList>>(
        this, bus.asyncCall(call("GetCapabilities")),
        [this](const QDBusPendingReply<QStringList>& reply) { send(reply.value()); });
}

void TDesktopNotifier::send(const QStringList& capabilities) {
    QStringList actions;
    if (capabilities.contains(QStringLiteral("actions")))
        for (const auto& [key, label] : m_actions)
            actions << key << label;
    const QString body =
        capabilities.contains(QStringLiteral("body-markup")) ? m_body.toHtmlEscaped() : m_body;
    // The menu entry tells the server the application's name and icon too.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}};
    QDBusMessage notify = call("Notify");
    notify << QGuiApplication::applicationName() << uint(0) << QString::fromLatin1(kIconName)
           << m_summary << body << actions << hints << kServerDefaultTimeout;
    whenAnswered<QDBusPendingReply<uint>>(this, DesktopBus().asyncCall(notify),
                                          [this](const QDBusPendingReply<uint>& reply) {
                                              m_id = reply.value();
                                              for (const auto& [id, key] : m_early)
                                                  if (id == m_id)
                                                      invoke(key);
                                              m_early.clear();
                                          });
}

void TDesktopNotifier::actionInvoked(uint id, const QString& key) {
    if (m_id == 0)
        m_early.emplace_back(id, key);
    else if (id == m_id)
        invoke(key);
}

void TDesktopNotifier::invoke(const QString& key) {
    const bool offered = std::any_of(m_actions.begin(), m_actions.end(),
                                     [&](const Action& action) { return action.first == key; });
    if (offered && m_invoked)
        m_invoked(key);
}
