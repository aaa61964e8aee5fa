#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr int kStartAttempts = 3;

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
    std::string built;
    if (FILE* version = ::popen("/usr/sbin/nginx -V 2>&1", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, version))
            built += line;
        ::pclose(version);
    }
    std::string paths = "client_body_temp_path " + directory + "/body;\n";
    for (const char* module : {"proxy", "fastcgi", "uwsgi", "scgi"})
        if (built.find(std::string("--without-http_") + module + "_module") == std::string::npos)
            paths += std::string(module) + "_temp_path " + directory + "/" + module + ";\n";
    return paths;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrow-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

NginxServer::NginxServer(const std::string& root) {
    if (::access(kNginx, X_OK) != 0)
        throw std::runtime_error(std::string(kNginx) +
                                 " is missing: install the Debian package nginx-light");
    char pattern[] = "/tmp/quarrow-nginx-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot create a directory for nginx");
    m_directory = pattern;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt)
        if (start(root))
            return;
    const std::string log = readFile(m_directory + "/error.log");
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
    throw std::runtime_error("nginx did not start; its log says:\n" + log);
}

NginxServer::~NginxServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

std::string NginxServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

bool NginxServer::start(const std::string& root) {
    m_port = freeLoopbackPort();
    const std::string configPath = m_directory + "/nginx.conf";
    std::ofstream config(configPath);
    config << "daemon off;\n"
              "master_process off;\n"
              "worker_processes 1;\n"
              "pid "
           << m_directory << "/nginx.pid;\n"
           << "error_log " << m_directory << "/error.log warn;\n"
           << "events { worker_connections 64; }\n"
              "http {\n"
              "access_log off;\n"
              "sendfile on;\n"
           << temporaryPaths(m_directory) << "server {\n"
           << "listen 127.0.0.1:" << m_port << ";\n"
           << "root " << root << ";\n"
           << "location = /moved { return 302 /big.bin; }\n"
              "}\n"
              "}\n";
    config.close();

    const std::string log = m_directory + "/error.log";
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // nginx goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (logFd >= 0)
            ::dup2(logFd, STDERR_FILENO);
        ::execl(kNginx, kNginx, "-p", m_directory.c_str(), "-e", log.c_str(), "-c",
                configPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (m_pid < 0)
        return false;
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        if (accepts(m_port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

// Stops our own child by its id: politely first, then for sure. The id is
// ours until we have reaped the child, so it is never signalled after that.
void NginxServer::stop() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    bool reaped = false;
    while (!reaped && std::chrono::steady_clock::now() < until) {
        reaped = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (!reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}
