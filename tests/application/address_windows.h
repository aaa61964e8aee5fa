#pragma once

// A fixture that gives each test of the address window the program's
// windows hidden, the current directory put back and a record of the
// failure box.

#include "application/Main.h"
#include "application/Unit3.h"
#include "downloading/downloading.h"
#include "platform/application.h"
#include "support/current_directory.h"
#include "support/program_windows.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class AddressWindowTest : public ProgramWindowsTest {
  protected:
    void SetUp() override {
        ProgramWindowsTest::SetUp();
        Form2->Hide();
        Form3->Hide();
    }

    void TearDown() override {
        for (TForm* form : Application->Forms())
            form->Hide();
    }

    // A second address window, shown for the first time as start-up's run
    // shows the first: its show handler pastes, and it becomes active.
    static std::unique_ptr<TForm1> ShowNewWindow() {
        auto window = std::make_unique<TForm1>();
        window->Show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    // What pressing OK leaves behind: the progress window shown, the
    // address window hidden, and one failure in the failure box (every OK
    // fails here: no server listens, and an empty address names no file).
    void ExpectDownloadStarted(const TForm1& window) const {
        EXPECT_TRUE(Form2->Visible());
        EXPECT_FALSE(window.Visible());
        EXPECT_EQ(m_failures.texts.size(), 1u);
    }

    void ExpectNothingPressed(const TForm1& window) const {
        EXPECT_FALSE(Form2->Visible());
        EXPECT_FALSE(Form3->Visible());
        EXPECT_TRUE(window.Visible());
        EXPECT_TRUE(m_failures.texts.empty());
    }

    CurrentDirectoryGuard m_cwd;
};
