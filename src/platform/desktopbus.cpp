#include "platform/desktopbus.h"

namespace {

QString& connectionName() {
    static QString name;
    return name;
}

} // namespace

QDBusConnection DesktopBus() {
    if (connectionName().isEmpty())
        return QDBusConnection::sessionBus();
    return QDBusConnection(connectionName());
}

void UseDesktopBus(const QString& name) {
    connectionName() = name;
}
