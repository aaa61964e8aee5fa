#pragma once

// The program's three windows, made once per test process as start-up makes
// them, and the fixtures of the tests that use them. Start-up happens in a
// directory of the process's own, made current first, so that the address
// window's directory list opens there and every save lands in it.

#include "application/Main.h"
#include "application/startup.h"
#include "downloading/bodystorage.h"
#include "downloading/downloading.h"
#include "downloading/figures.h"
#include "platform/application.h"
#include "support/failure_box_recorder.h"
#include "support/shell_call_recorder.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

class ProgramWindows {
  public:
    // Makes the windows on the first call.
    static ProgramWindows& get() {
        static ProgramWindows windows;
        return windows;
    }

    // The target directory: the directory list's open directory as start-up
    // left it.
    const TemporaryDirectory& directory() const { return m_directory; }

  private:
    ProgramWindows() {
        if (::chdir(m_directory.path().c_str()) != 0)
            ADD_FAILURE() << "cannot enter " << m_directory.path();
        startUp(*Application);
        // A broken body is asked for again at once (the waits' seconds are
        // still those the window is told).
        Form2->IdHTTP1->Tuning.retryUnitMs = 1;
    }

    TemporaryDirectory m_directory;
};

// Each test with the windows, the failure box and the desktop shell caught
// for it to read, and the target directory empty.
class ProgramWindowsTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { ProgramWindows::get(); }
    void SetUp() override {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(directory().path()))
            std::filesystem::remove_all(entry.path(), ignored);
    }
    static const TemporaryDirectory& directory() { return ProgramWindows::get().directory(); }

    FailureBoxRecorder m_failures;
    ShellCallRecorder m_shell;
};

// Each test with the progress window shown, as OK shows it.
class ProgressWindowTest : public ProgramWindowsTest {
  protected:
    void SetUp() override {
        ProgramWindowsTest::SetUp();
        Form2->Show();
    }
};

// Takes the progress window back to where it is before the first work event
// of a get, for a test whose neighbours in the process took it further: not
// finished, its caption, lines and bar as made, the tray icon not shown yet
// and holding its design text.
inline void RewindProgressWindow() {
    Form2->Button1->setEnabled(true);
    Form2->GroupBox1->setEnabled(false);
    Form2->SetClientSize(TForm2::kClientWidth, TForm2::kClientHeight);
    Form2->Animate1->SetActive(true);
    Form2->SetCaption(QStringLiteral("Initializing download... Please wait..."));
    Form2->Label4->setText(QString());
    Form2->Label5->setText(QString());
    Form2->ProgressBar1->SetPosition(0);
    Form2->TextTrayIcon1->SetIconVisible(false);
    Form2->TextTrayIcon1->SetText(QStringLiteral("99%"));
}

// Sets the address box and gives the address window a fresh, empty body
// buffer with its file in the target directory, as the OK action does
// before its get.
inline void PrepareDownload(const QString& address) {
    Form1->Edit1->setText(address);
    Form1->DownloadStream = std::make_unique<TMemoryStream>();
    attachBodyStorage(
        *Form1->DownloadStream,
        targetPath(Form1->DirectoryListBox1->Directory().toStdString(), address.toStdString()),
        [] { Application->ProcessMessages(); }, Form1->BodyStorageAbilities);
}
