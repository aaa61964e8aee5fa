/*
 * Writes a bus configuration into a temporary directory, then starts dbus-daemon on it and takes
 * the address appearing in the log as the sign that it is up.
 */
#include "support/session_bus.h"

#include <fstream>
#include <sstream>

namespace {

constexpr char kDaemon[] = "/usr/bin/dbus-daemon";

} // namespace

SessionBus::SessionBus() : m_address("unix:path=" + m_directory / "bus") {
    // The unnamed stream ends with this statement, so the file is flushed and closed before the
    // daemon reads it.
    std::ofstream(m_directory / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>"
        << m_address
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    const std::string log = m_directory / "bus.log";
    // The daemon prints its address once it listens.
    m_process.start(
        {kDaemon, "--config-file=" + m_directory / "bus.conf", "--nofork", "--print-address=1"},
        log, [log] {
            // Each call reads the log anew; one that is absent or still empty gives no text and
            // counts as not ready.
            std::ifstream printed(log);
            std::stringstream text;
            text << printed.rdbuf();
            return text.str().find("unix:path=") != std::string::npos;
        });
}
