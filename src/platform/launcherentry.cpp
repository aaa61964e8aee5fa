/*
 * Sends the program's progress to the desktop as session bus signals. The last fraction given is
 * kept in m_shown, and both public calls check it before they reach update, so a repeated call
 * sends nothing.
 */
#include "platform/launcherentry.h"

#include "platform/desktopbus.h"

#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

void TLauncherEntry::SetProgress(double fraction) {
    if (m_shown == fraction)
        return;
    m_shown = fraction;
    update(fraction, true);
}

void TLauncherEntry::HideProgress() {
    if (!m_shown)
        return;
    // Copied before the reset, because the signal that hides the bar still carries a fraction.
    const double last = *m_shown;
    m_shown.reset();
    update(last, false);
}

void TLauncherEntry::update(double fraction, bool visible) {
    const QString entry = QGuiApplication::desktopFileName();
    QDBusConnection bus = DesktopBus();
    if (entry.isEmpty() || !bus.isConnected())
        return;
    // Listeners take the signal from any object path; one of the program's
    // own keeps it apart from other senders'.
    QString object = entry;
    // A D-Bus object path element may hold only ASCII letters, digits and underscores, so "my-app"
    // becomes "my_app".
    for (QChar& c : object)
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            c = QLatin1Char('_');
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/") + object,
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    signal << QStringLiteral("application://%1.desktop").arg(entry)
           << QVariantMap{{QStringLiteral("progress"), fraction},
                          {QStringLiteral("progress-visible"), visible}};
    bus.send(signal);
}
