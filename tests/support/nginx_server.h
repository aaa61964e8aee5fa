#pragma once

// A real HTTP server for tests: nginx, started on a free loopback port with
// its configuration, logs and temporary files in a directory of its own, and
// stopped by its process id when the object goes, whatever happened.

#include <string>
#include <sys/types.h>

class NginxServer {
  public:
    // Serves the files of `root`. Throws std::runtime_error with a message
    // that says what is missing when nginx is not installed or does not start.
    explicit NginxServer(const std::string& root);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const;

  private:
    bool start(const std::string& root);
    void stop();

    std::string m_directory;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A directory under /tmp that is removed with everything in it.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};
