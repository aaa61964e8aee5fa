/*
 * Runs real HTTP servers as child processes on loopback ports for tests, with throwaway
 * certificates made by the openssl tool. The server constructors hand ServerProcess a callback
 * that turns a port into a command line, writing a configuration file first where the server needs
 * one. ServerProcess forks, execs and polls until the port accepts a connection, and tries again
 * with another port if that fails. The port it returns is the one the url methods put in their
 * addresses. For TLS tests the certificates have to exist before the server starts, since its
 * configuration names their files.
 */
#include "support/nginx_server.h"

#include "support/watchdog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kNginx[] = "/usr/sbin/nginx";
// This limit holds for each attempt, so a server that hangs at startup can take three times 10
// seconds, plus the time to stop it, before start() throws.
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr int kStartAttempts = 3;
// The test certificates outlive any test run, and no more.
constexpr char kCertificateDays[] = "2";

} // namespace

// Binds to port 0, which makes the kernel choose an unused port, and reads the choice back with
// getsockname. The port is free again once the socket closes, so another process may take it
// before the server does; the retries in start() cover that.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

namespace {

// A completed TCP connect counts as ready; no request is sent, so this says nothing about what the
// server would answer.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The modules a build of nginx leaves out keep their directives out of the
// configuration; every other one gets its temporary directory in ours.
std::string temporaryPaths(const std::string& directory) {
    // nginx prints its build options to standard error, hence the 2>&1 in the command. If it can't
    // be run the text stays empty and all four module directives are written.
    std::string built;
    if (FILE* version = ::popen("/usr/sbin/nginx -V 2>&1", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, version))
            built += line;
        ::pclose(version);
    }
    std::string paths = "client_body_temp_path " + directory + "/body;\n";
    // For example, a build configured with --without-http_uwsgi_module gets no uwsgi_temp_path
    // line, because nginx refuses to start on a directive it doesn't know.
    for (const char* module : {"proxy", "fastcgi", "uwsgi", "scgi"})
        if (built.find(std::string("--without-http_") + module + "_module") == std::string::npos)
            paths += std::string(module) + "_temp_path " + directory + "/" + module + ";\n";
    return paths;
}

// A file that can't be opened gives an empty string, so a failure message can still be built when
// the server wrote no log.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the openssl tool with `arguments`; throws when it fails.
void runOpenssl(const std::string& arguments) {
    // The command goes through the shell, so an argument with spaces, such as a -subj value, must
    // arrive already quoted.
    const std::string command = "openssl " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the openssl tool failed: " + command);
}

} // namespace

// Calls `command` anew for each attempt, so whatever it writes for the server carries the new
// port. A missing executable throws at once, because another port would not help.
int ServerProcess::start(const std::function<std::vector<std::string>(int port)>& command,
                         const std::string& log) {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        const int port = freeLoopbackPort();
        const std::vector<std::string> arguments = command(port);
        if (::access(arguments.front().c_str(), X_OK) != 0)
            throw std::runtime_error(arguments.front() + " is missing: install its Debian package");
        if (startOnce(arguments, log, [port] { return accepts(port); }))
            return port;
    }
    throw std::runtime_error(std::string("the server did not start; its log says:\n") +
                             readFile(log));
}

// For a server whose arguments are fixed beforehand: the caller decides what ready means, and
// there is one attempt only, as there is no port to change.
void ServerProcess::start(const std::vector<std::string>& arguments, const std::string& log,
                          const std::function<bool()>& ready) {
    if (::access(arguments.front().c_str(), X_OK) != 0)
        throw std::runtime_error(arguments.front() + " is missing: install its Debian package");
    if (!startOnce(arguments, log, ready))
        throw std::runtime_error(std::string("the server did not start; its log says:\n") +
                                 readFile(log));
}

// Returns true with the child running and m_pid set. On false no child is left to stop, so the
// caller can try again straight away.
bool ServerProcess::startOnce(const std::vector<std::string>& arguments, const std::string& log,
                              const std::function<bool()>& ready) {
    // These pointers borrow from `arguments`, which outlives the execv call. The closing null is
    // how execv finds the end of the list.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // The server goes with the test, however the test ends: the kernel
        // kills it when the test dies, and the watchdog ends its group
        // (also if it changed its user, which clears the death signal).
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test died between fork and prctl, the death signal was armed too late to be sent.
        // A changed parent id reveals that, so the child leaves by itself.
        if (::getppid() != parent)
            ::_exit(1);
        // Appending keeps the output of earlier attempts, so the exception text shows why each one
        // failed.
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (logFd >= 0) {
            ::dup2(logFd, STDOUT_FILENO);
            ::dup2(logFd, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (m_pid < 0)
        return false;
    ::setpgid(m_pid, m_pid);
    // The group exists by now whichever process ran first, because parent and child both call
    // setpgid.
    watchdog::WatchProcessGroup(m_pid);
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // The child ended before it was ready, for instance because its port was taken or execv
        // failed with 127. Noticing this here avoids waiting out the whole start limit.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            ::kill(-m_pid, SIGKILL);
            watchdog::ForgetProcessGroup(m_pid);
            m_pid = -1;
            return false;
        }
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Time ran out with the child still alive, so it has to be ended and reaped before another
    // attempt overwrites m_pid.
    stop();
    return false;
}

// Stops our own child and its group by its id: politely first, then for
// sure. The id is ours until we have reaped the child, so it is never
// signalled after that.
void ServerProcess::stop() {
    // Negating the id makes kill address a group, so 0 would signal the test's own group and -1
    // would turn into process 1. The check also makes a repeated call do nothing.
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    bool reaped = false;
    while (!reaped && std::chrono::steady_clock::now() < until) {
        reaped = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (!reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGKILL can't be caught or ignored, so the blocking wait that follows it comes to an end.
    if (!reaped) {
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    // Whatever the server left in its group goes too.
    ::kill(-m_pid, SIGKILL);
    watchdog::ForgetProcessGroup(m_pid);
    m_pid = -1;
}

// Makes a self-signed authority, then a server key with a signing request, then a server
// certificate signed by that authority. A client that trusts only authority.pem can therefore
// verify the server.
TestCertificates::TestCertificates(const std::string& alternativeNames) {
    const std::string& d = m_directory.path();
    m_files = {d + "/authority.pem", d + "/server.pem", d + "/server.key"};
    // With -nodes the keys are stored unencrypted, so the server can load its key without a
    // passphrase.
    const std::string curve = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    runOpenssl("req -x509" + curve + " -keyout " + d + "/authority.key -out " + m_files.authority +
               " -days " + kCertificateDays + " -subj '/CN=Quarrow test authority'");
    runOpenssl("req" + curve + " -keyout " + m_files.key + " -out " + d +
               "/server.csr -subj '/CN=localhost'");
    std::ofstream extensions(d + "/server.ext");
    if (!alternativeNames.empty())
        extensions << "subjectAltName=" << alternativeNames << "\n";
    extensions << "basicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n";
    // Closing flushes the text to disk before the openssl process below reads it.
    extensions.close();
    runOpenssl("x509 -req -in " + d + "/server.csr -CA " + m_files.authority + " -CAkey " + d +
               "/authority.key -CAcreateserial -days " + kCertificateDays + " -extfile " + d +
               "/server.ext -out " + m_files.certificate);
}

// OpenSSL takes its default authority file from SSL_CERT_FILE. The variable belongs to the whole
// process, so code that loads the defaults during this object's life gets `file` in place of the
// system's list.
TrustedAuthority::TrustedAuthority(const std::string& file) {
    if (const char* was = std::getenv("SSL_CERT_FILE"))
        m_was = was;
    ::setenv("SSL_CERT_FILE", file.c_str(), 1);
}

// A variable that was unset is removed again rather than set to an empty string, which getenv
// would report as present.
TrustedAuthority::~TrustedAuthority() {
    if (m_was)
        ::setenv("SSL_CERT_FILE", m_was->c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
}

NginxServer::NginxServer(const std::string& root, const TlsFiles* tls,
                         const TlsSettings& settings) {
    const std::string& d = m_directory.path();
    m_port = m_process.start(
        [&](int port) {
            // Must be set before configuration() runs, which reads it for the TLS listener and the
            // redirect. It is chosen again on each attempt, since this port can be taken too.
            m_httpsPort = tls ? freeLoopbackPort() : 0;
            const std::string configPath = d + "/nginx.conf";
            // The temporary stream closes at the end of the statement, so the file is complete
            // before nginx is started.
            std::ofstream(configPath) << configuration(root, tls, settings, port);
            return std::vector<std::string>{kNginx,           "-p", d,         "-e",
                                            d + "/error.log", "-c", configPath};
        },
        d + "/error.log");
}

// The process stops before its directory goes: members go in reverse order.
NginxServer::~NginxServer() = default;

std::string NginxServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Uses the name localhost, not the address, to match the subject of the test certificate. Without
// TLS files the port is 0 and the address leads nowhere.
std::string NginxServer::httpsUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(m_httpsPort) + path;
}

// nginx logs a request when it ends, which can be after the client has its data, so this rereads
// the log until the body bytes for `path` add up to `bytes`. With 1000 wanted, lines of 600 and
// 400 are enough. After ten seconds it returns what it has without an error, so the caller must
// check the result.
std::vector<HttpsRequest> NginxServer::httpsRequestsOnceSent(const std::string& path,
                                                             int64_t bytes) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::ifstream log(m_directory.path() + "/https.log");
        std::vector<HttpsRequest> requests;
        int64_t sent = 0;
        for (std::string line; std::getline(log, line);) {
            HttpsRequest request;
            // The fields are read in the order of the "sessions" log format in configuration();
            // change both together.
            std::istringstream(line) >> request.connection >> request.reused >> request.status >>
                request.bytes >> request.protocol >> request.path;
            if (request.path == path) {
                sent += request.bytes;
                requests.push_back(request);
            }
        }
        if (sent >= bytes || std::chrono::steady_clock::now() >= until)
            return requests;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string NginxServer::configuration(const std::string& root, const TlsFiles* tls,
                                       const TlsSettings& settings, int port) const {
    std::ostringstream config;
    // Without a daemon or a master process, nginx serves from the very process that was forked, so
    // the id ServerProcess holds is the server's own.
    config << "daemon off;\n"
              "master_process off;\n"
              "worker_processes 1;\n"
              "pid "
           << m_directory.path() << "/nginx.pid;\n"
           << "error_log " << m_directory.path() << "/error.log warn;\n"
           << "events { worker_connections 64; }\n"
              "http {\n"
              "access_log off;\n"
              "sendfile on;\n"
           << temporaryPaths(m_directory.path()) << "server {\n"
           << "listen 127.0.0.1:" << port << ";\n"
           << "root " << root << ";\n"
           << "location = /moved { return 302 /big.bin; }\n"
           // Each connection held to a rate, as mirrors and file hosts do.
           << "location /capped/ { limit_rate " << kCappedRate << "; }\n";
    if (tls)
        config << "location = /to-https { return 302 " << httpsUrl("/big.bin") << "; }\n";
    config << "}\n";
    if (tls) {
        // $body_bytes_sent leaves out the response headers, so the sums in httpsRequestsOnceSent
        // can be compared with file sizes. $uri carries no query string.
        config << "log_format sessions \"$connection $ssl_session_reused $status "
                  "$body_bytes_sent $ssl_protocol $uri\";\n"
               << "server {\n"
               << "listen 127.0.0.1:" << m_httpsPort << " ssl;\n"
               << "ssl_certificate " << tls->certificate << ";\n"
               << "ssl_certificate_key " << tls->key << ";\n"
               << "access_log " << m_directory.path() << "/https.log sessions;\n";
        if (!settings.protocols.empty())
            config << "ssl_protocols " << settings.protocols << ";\n";
        // TLS sessions can be resumed through tickets or through the server's cache, so both are
        // turned off to force full handshakes.
        if (!settings.resumes)
            config << "ssl_session_tickets off;\n"
                      "ssl_session_cache off;\n";
        config << "root " << root << ";\n"
               << "location = /moved { return 302 /big.bin; }\n"
               << "location = /to-http { return 302 http://127.0.0.1:" << port << "/big.bin; }\n"
               << "location /capped/ { limit_rate " << kCappedRate << "; }\n"
               << "}\n";
    }
    config << "}\n";
    return config.str();
}

LighttpdServer::LighttpdServer(const std::string& root) {
    const std::string& d = m_directory.path();
    m_port = m_process.start(
        [&](int port) {
            std::ofstream(d + "/lighttpd.conf")
                << "server.document-root = \"" << root << "\"\n"
                << "server.bind = \"127.0.0.1\"\n"
                << "server.port = " << port << "\n"
                << "server.errorlog = \"" << d << "/error.log\"\n"
                << "server.pid-file = \"" << d << "/lighttpd.pid\"\n";
            // -D keeps lighttpd in the foreground; otherwise the forked process would exit at once
            // and count as a failed start.
            return std::vector<std::string>{"/usr/sbin/lighttpd", "-D", "-f", d + "/lighttpd.conf"};
        },
        d + "/error.log");
}

// Needs no configuration file: the port and the root go on the command line, and the server's
// output ends up in server.log.
PythonHttpServer::PythonHttpServer(const std::string& root) {
    m_port = m_process.start(
        [&](int port) {
            return std::vector<std::string>{
                "/usr/bin/python3", "-m",          "http.server", "--bind",
                "127.0.0.1",        "--directory", root,          std::to_string(port)};
        },
        m_directory.path() + "/server.log");
}

std::string DirectoryServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}
