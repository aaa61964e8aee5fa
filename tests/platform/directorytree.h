#pragma once

// Helpers for tests that enter directories: a guard that puts the process's
// current directory back, the current directory's path and identity, and a
// recorder of what the failure box would show.

#include "platform/application.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Creates the directories (relative paths, parents first) below `base`.
inline void MakeDirectories(const QByteArray& base, const QStringList& paths) {
    for (const QString& path : paths)
        QDir(QFile::decodeName(base)).mkpath(path);
}

// Receives the failure box's texts while it lives.
class FailureRecorder {
  public:
    FailureRecorder() : m_previous(Application->FailureBoxPresenter) {
        Application->FailureBoxPresenter = [this](const QString&, const QString& text) {
            texts.push_back(text);
        };
    }
    ~FailureRecorder() { Application->FailureBoxPresenter = m_previous; }
    FailureRecorder(const FailureRecorder&) = delete;
    FailureRecorder& operator=(const FailureRecorder&) = delete;

    std::vector<QString> texts;

  private:
    std::function<void(const QString&, const QString&)> m_previous;
};
