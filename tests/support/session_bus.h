#pragma once

// A D-Bus session bus of the test's own: dbus-daemon with a configuration
// that knows no services to start (so nothing of the machine's answers on
// it), listening in a directory of its own, and stopped by its process id
// when the object goes, or by the watchdog when the test is killed.

#include "support/nginx_server.h"
#include "support/temporary_directory.h"

#include <string>

class SessionBus {
  public:
    // Throws std::runtime_error when dbus-daemon is missing or does not
    // start.
    SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // "unix:path=...", as DBUS_SESSION_BUS_ADDRESS takes it.
    const std::string& address() const { return m_address; }

  private:
    TemporaryDirectory m_directory;
    std::string m_address;
    ServerProcess m_process;
};
