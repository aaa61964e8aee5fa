#pragma once

#include <QDBusConnection>
#include <QString>

// The bus the desktop's services listen on: the user's session bus. Where
// there is none the connection is simply not connected, and whoever talks
// to the desktop through it says nothing.
QDBusConnection DesktopBus();

// Test seam: the desktop is reached on the connection of this name (made
// with QDBusConnection::connectToBus) instead; an empty name puts the
// session bus back.
void UseDesktopBus(const QString& connectionName);
