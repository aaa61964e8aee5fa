#pragma once

// Real proxies for tests, each a child of the test on a free loopback port,
// in the foreground, with its configuration and log in a directory of its
// own, and stopped by its process id however the test ends (ServerProcess):
// tinyproxy for http and CONNECT, microsocks for SOCKS5.

#include "support/nginx_server.h"
#include "support/temporary_directory.h"

#include <optional>
#include <string>
#include <vector>

struct ProxyLogin {
    std::string user;
    std::string password;
};

class Tinyproxy {
  public:
    struct Options {
        // A proxy that asks for this login (it answers a wrong one with 401).
        std::optional<ProxyLogin> login{};
        // A proxy that refuses every CONNECT (with 403).
        bool refuseConnect = false;
    };
    // Throws std::runtime_error when tinyproxy is missing or does not start.
    explicit Tinyproxy(Options options);
    Tinyproxy() : Tinyproxy(Options{}) {}

    int port() const { return m_port; }
    // "http://" [ user ":" password "@" ] "127.0.0.1:<port>", with `login`
    // in place of the proxy's own when it is given.
    std::string address(const std::optional<ProxyLogin>& login = std::nullopt) const;
    // The request lines it has taken so far, in order, e.g.
    // "CONNECT localhost:443 HTTP/1.1".
    std::vector<std::string> requests() const;

  private:
    TemporaryDirectory m_directory;
    ServerProcess m_process;
    std::optional<ProxyLogin> m_login;
    int m_port = 0;
};

class SocksServer {
  public:
    // Throws std::runtime_error when microsocks is missing or does not start.
    explicit SocksServer(std::optional<ProxyLogin> login = std::nullopt);

    int port() const { return m_port; }
    // scheme "://" [ user ":" password "@" ] "127.0.0.1:<port>", for
    // "socks5" or "socks5h", with `login` in place of the proxy's own when
    // it is given.
    std::string address(const std::string& scheme,
                        const std::optional<ProxyLogin>& login = std::nullopt) const;

  private:
    TemporaryDirectory m_directory;
    ServerProcess m_process;
    std::optional<ProxyLogin> m_login;
    int m_port = 0;
};
