/*
 * Builds the command line for tinyproxy or microsocks, has ServerProcess run it on a loopback
 * port, and makes the address a client is given. Each constructor passes a function that takes the
 * port to try, so arguments and configuration are made anew for each port. The login kept in the
 * object is the default for address(). The requests tinyproxy took are read back from its log.
 */
#include "support/proxy_servers.h"

#include <fstream>

namespace {

constexpr char kTinyproxy[] = "/usr/bin/tinyproxy";
constexpr char kMicrosocks[] = "/usr/bin/microsocks";
// What tinyproxy writes before each request line it takes.
constexpr char kRequestMark[] = "]: Request (file descriptor ";

std::string proxyAddress(const std::string& scheme, const std::optional<ProxyLogin>& login,
                         int port) {
    // The login goes in as written, without percent-encoding, so it must hold no character with a
    // meaning in a URL, such as @ or /.
    const std::string prefix = login ? login->user + ":" + login->password + "@" : "";
    return scheme + "://" + prefix + "127.0.0.1:" + std::to_string(port);
}

} // namespace

Tinyproxy::Tinyproxy(Options options) : m_login(options.login) {
    const std::string& d = m_directory.path();
    m_port = m_process.start(
        [&](int port) {
            // Opening truncates the file, so nothing of an earlier port stays; the stream closes
            // when the function returns, before the program is started.
            std::ofstream config(d + "/tinyproxy.conf");
            config << "Port " << port << "\n"
                   << "Listen 127.0.0.1\n"
                   << "Timeout 30\n"
                   << "MaxClients 16\n"
                   << "LogFile \"" << d << "/tinyproxy.log\"\n"
                   << "LogLevel Connect\n";
            if (options.login)
                config << "BasicAuth " << options.login->user << " " << options.login->password
                       << "\n";
            // CONNECT only to port 1, where nothing listens: every tunnel
            // the tests ask for is refused.
            if (options.refuseConnect)
                config << "ConnectPort 1\n";
            return std::vector<std::string>{kTinyproxy, "-d", "-c", d + "/tinyproxy.conf"};
        },
        d + "/tinyproxy.log");
}

std::string Tinyproxy::address(const std::optional<ProxyLogin>& login) const {
    return proxyAddress("http", login ? login : m_login, m_port);
}

std::vector<std::string> Tinyproxy::requests() const {
    std::ifstream log(m_directory.path() + "/tinyproxy.log");
    std::vector<std::string> requests;
    std::string line;
    while (std::getline(log, line)) {
        const std::size_t mark = line.find(kRequestMark);
        if (mark == std::string::npos)
            continue;
        // The search starts behind the mark, which holds a colon and a space itself. In "]:
        // Request (file descriptor 7): GET / HTTP/1.1" it finds the pair after "7)", and the
        // request line begins two characters on.
        const std::size_t start = line.find(": ", mark + sizeof kRequestMark - 1);
        if (start != std::string::npos)
            requests.push_back(line.substr(start + 2));
    }
    return requests;
}

SocksServer::SocksServer(std::optional<ProxyLogin> login) : m_login(std::move(login)) {
    m_port = m_process.start(
        [&](int port) {
            std::vector<std::string> arguments = {kMicrosocks, "-i", "127.0.0.1", "-p",
                                                  std::to_string(port)};
            if (m_login)
                arguments.insert(arguments.end(), {"-u", m_login->user, "-P", m_login->password});
            return arguments;
        },
        m_directory.path() + "/microsocks.log");
}

std::string SocksServer::address(const std::string& scheme,
                                 const std::optional<ProxyLogin>& login) const {
    return proxyAddress(scheme, login ? login : m_login, m_port);
}
