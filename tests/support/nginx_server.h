#pragma once

// Real HTTP servers for tests, each started on a free loopback port with its
// configuration, logs and temporary files in a directory of its own, and
// stopped by its process id when the object goes, whatever happened: nginx
// (over http, and over https with a certificate the test made), lighttpd
// and Python's http.server (an HTTP/1.0 server).

#include "support/temporary_directory.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// One server program, a child of the test: started, waited for until it
// accepts on its loopback port, and stopped by its own id.
class ServerProcess {
  public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Tries a few free ports: `command` gives the arguments for one, the
    // program first. Throws std::runtime_error with the log's text (read
    // from `log`) when the program never accepts. Returns the port.
    int start(const std::function<std::vector<std::string>(int port)>& command,
              const std::string& log);
    // The same for a program that listens elsewhere: `ready` answers when
    // it does. Throws as above when it never does.
    void start(const std::vector<std::string>& arguments, const std::string& log,
               const std::function<bool()>& ready);
    void stop();

  private:
    bool startOnce(const std::vector<std::string>& arguments, const std::string& log,
                   const std::function<bool()>& ready);

    pid_t m_pid = -1;
};

// The certificate files for an https server: a certificate authority made
// for the test, and a certificate it signed whose common name is
// "localhost", all made with the openssl tool. A client trusts the
// authority through SSL_CERT_FILE (see TrustedAuthority).
struct TlsFiles {
    std::string authority;   // the authority's certificate (PEM)
    std::string certificate; // the server's (PEM)
    std::string key;         // the server's private key (PEM)
};

class TestCertificates {
  public:
    // The certificate names `alternativeNames` (openssl's subjectAltName
    // form, "DNS:localhost,IP:127.0.0.1"), or none at all when empty.
    // Throws std::runtime_error when the openssl tool fails.
    explicit TestCertificates(const std::string& alternativeNames = "DNS:localhost");
    const TlsFiles& files() const { return m_files; }

  private:
    TemporaryDirectory m_directory;
    TlsFiles m_files;
};

// Trusts one authority, through SSL_CERT_FILE, for as long as it lives;
// then puts back what was there.
class TrustedAuthority {
  public:
    explicit TrustedAuthority(const std::string& file);
    ~TrustedAuthority();
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

  private:
    std::optional<std::string> m_was;
};

// The rate nginx holds each connection to under /capped/, in its notation:
// 4 MiB a second.
inline constexpr char kCappedRate[] = "4m";
inline constexpr int64_t kCappedBytesPerSecond = 4 * 1024 * 1024;

// How nginx's https server speaks TLS: the versions it takes (nginx's own
// choice when empty, "TLSv1.3" in nginx's notation), and whether it lets a
// client resume its sessions by tickets (as it does by default) or not at
// all (no tickets and no session cache).
struct TlsSettings {
    std::string protocols;
    bool resumes = true;
};

// One https request nginx answered.
struct HttpsRequest {
    int64_t connection = 0; // its serial number, rising
    std::string reused;     // "r" when its TLS session was resumed, else "."
    int status = 0;
    int64_t bytes = 0;    // of the body sent
    std::string protocol; // "TLSv1.3"
    std::string path;
};

class NginxServer {
  public:
    // Serves the files of `root` over http; with `tls`, over https too, on
    // a port of its own. Throws std::runtime_error with a message that says
    // what is missing when nginx is not installed or does not start.
    explicit NginxServer(const std::string& root, const TlsFiles* tls = nullptr,
                         const TlsSettings& settings = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int port() const { return m_port; }
    int httpsPort() const { return m_httpsPort; }
    // "http://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;
    // "https://localhost:<https port><path>", the name the certificate is for.
    std::string httpsUrl(const std::string& path) const;
    // The https requests for `path` answered, as nginx logs each when its
    // answer ends, which may be a moment after the client has read all of
    // it: the ones logged once their bodies add up to `bytes`, or after 10 s.
    std::vector<HttpsRequest> httpsRequestsOnceSent(const std::string& path, int64_t bytes) const;

  private:
    std::string configuration(const std::string& root, const TlsFiles* tls,
                              const TlsSettings& settings, int port) const;

    TemporaryDirectory m_directory; // its configuration, logs and temporary files
    ServerProcess m_process;
    int m_port = 0;
    int m_httpsPort = 0;
};

// A server program that serves a directory over http on loopback.
class DirectoryServer {
  public:
    // "http://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;

  protected:
    DirectoryServer() = default;

    TemporaryDirectory m_directory; // its configuration and log
    ServerProcess m_process;
    int m_port = 0;
};

// lighttpd serving `root`.
class LighttpdServer : public DirectoryServer {
  public:
    explicit LighttpdServer(const std::string& root);
};

// Python's http.server serving `root`: an HTTP/1.0 server that closes
// after each response.
class PythonHttpServer : public DirectoryServer {
  public:
    explicit PythonHttpServer(const std::string& root);
};

// A free loopback port, as the system hands one out.
int freeLoopbackPort();
