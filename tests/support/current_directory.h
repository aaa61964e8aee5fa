#pragma once

// The process's current directory: a guard that puts it back, its path and
// its identity.

#include <QByteArray>

#include <utility>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Puts the current directory back at the end of a test, even when the test
// removed the path it had.
class CurrentDirectoryGuard {
  public:
    CurrentDirectoryGuard() : m_fd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~CurrentDirectoryGuard() {
        if (m_fd >= 0) {
            [[maybe_unused]] const int back = fchdir(m_fd);
            ::close(m_fd);
        }
    }
    CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
    CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

  private:
    int m_fd;
};

// The current directory as the file system's bytes.
inline QByteArray CurrentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? QByteArray(buffer) : QByteArray();
}

// Which directory the process stands in, also when its path is gone.
inline std::pair<dev_t, ino_t> CurrentDirectoryIdentity() {
    struct stat status {};
    stat(".", &status);
    return {status.st_dev, status.st_ino};
}
