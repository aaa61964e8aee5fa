#pragma once

// The three windows, created once per test process as start-up creates them,
// with the failure box and the desktop shell caught for the tests to read.
// Start-up happens in a scratch directory made current first, so that the
// address window's directory list opens there and every save lands in it.

#include "application/Main.h"
#include "application/startup.h"
#include "downloading/bodystorage.h"
#include "downloading/downloading.h"
#include "downloading/figures.h"
#include "platform/application.h"
#include "platform/shell.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

struct ShellCall {
    QString target;
    bool start;
    bool operator==(const ShellCall&) const = default;
};

class WindowEnvironment {
  public:
    static WindowEnvironment& Get() {
        static WindowEnvironment environment;
        return environment;
    }

    // The target directory: the directory list's open directory.
    const std::string& Directory() const { return m_scratch.Path(); }
    std::string operator/(const std::string& name) const { return m_scratch / name; }
    const ScratchDirectory& Scratch() const { return m_scratch; }

    std::vector<QString> Failures;
    std::vector<ShellCall> ShellCalls;

  private:
    WindowEnvironment() {
        if (::chdir(m_scratch.Path().c_str()) != 0)
            ADD_FAILURE() << "cannot enter " << m_scratch.Path();
        StartUp(*Application);
        Application->FailureBoxPresenter = [this](const QString&, const QString& text) {
            Failures.push_back(text);
        };
        SetShellHook([this](const QByteArray& target, bool start) {
            ShellCalls.push_back({QFile::decodeName(target), start});
        });
    }

    ScratchDirectory m_scratch;
};

// Sets the address box and gives the address window a fresh, empty body
// buffer with its file in the target directory, as the OK action does
// before its get.
inline void PrepareDownload(const QString& address) {
    Form1->Edit1->setText(address);
    Form1->DownloadStream = std::make_unique<TMemoryStream>();
    AttachBodyStorage(
        *Form1->DownloadStream,
        TargetPath(Form1->DirectoryListBox1->Directory().toStdString(), address.toStdString()),
        [] { Application->ProcessMessages(); });
}

// Lets the event loop run until `done` holds, for at most `milliseconds`.
template <class Predicate> bool WaitUntil(Predicate done, int milliseconds = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
