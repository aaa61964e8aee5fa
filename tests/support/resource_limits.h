#pragma once

// Limits that make a save fail the way a failing disk does, without needing
// one, and that bind root too. Each puts the previous limit back when it goes.

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

// Lowers the largest file this process may write; a write past it fails
// with EFBIG, as a full disk fails with ENOSPC. SIGXFSZ, which would end the
// process instead, is ignored meanwhile.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{bytes, m_previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_previous{};
    void (*m_handler)(int) = nullptr;
};

// Lowers the number of files this process may hold open to those it holds
// now, so the next file cannot be made (EMFILE).
class NoMoreFiles {
  public:
    NoMoreFiles() {
        ::getrlimit(RLIMIT_NOFILE, &m_previous);
        const int lowest = ::dup(0);
        ::close(lowest);
        const rlimit lowered{static_cast<rlim_t>(lowest), m_previous.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoMoreFiles() { ::setrlimit(RLIMIT_NOFILE, &m_previous); }
    NoMoreFiles(const NoMoreFiles&) = delete;
    NoMoreFiles& operator=(const NoMoreFiles&) = delete;

  private:
    rlimit m_previous{};
};
