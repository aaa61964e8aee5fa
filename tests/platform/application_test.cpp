/*
 * Checks what the application object does with failures that escape event handlers, how a form
 * shows and closes, and how minimizing and restoring move the registered windows together. The
 * earlier tests need at most a local TForm, with FailureBoxRecorder collecting the captions and
 * texts of the failure boxes. The TwoWindows tests work on the one global Application, so their
 * fixture ends each test by restoring it and clearing its MinimizesToTray hook. That hook is asked
 * at every minimize and decides whether the windows are hidden or stay in the taskbar; a restore
 * has to undo either.
 */
#include "core/exception.h"
#include "platform/application.h"
#include "platform/form.h"
#include "support/failure_box_recorder.h"
#include "support/registered_windows.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Dispatch, ReportsWhateverEscapesAHandlerAndGoesOn) {
    // The title becomes the caption of each failure box.
    Application->SetTitle(QStringLiteral("Quarrow"));
    FailureBoxRecorder box;
    int reached = 0;
    Application->Dispatch([&] {
        reached = 1;
        // An Exception's message gets a full stop in the box: "Disk full" is shown as "Disk full."
        throw Exception("Disk full");
    });
    Application->Dispatch([] { throw std::bad_alloc(); });
    Application->Dispatch([] { throw std::runtime_error("broken"); });
    // A thrown int carries no message and is no std::exception, so it reaches the catch for
    // anything else and gets the general text.
    Application->Dispatch([] { throw 42; });
    Application->Dispatch([&] { reached = 2; });

    // Four boxes for five dispatches, since the last handler throws nothing. The runtime_error's
    // "broken" is shown as it stands, without the full stop.
    EXPECT_EQ(box.captions, std::vector<QString>(4, QStringLiteral("Quarrow")));
    EXPECT_EQ(box.texts, (std::vector<QString>{"Disk full.", "Out of memory.", "broken.",
                                               "Unknown failure."}));
    // The state the handlers reached stays, and later handlers still run.
    EXPECT_EQ(reached, 2);
}

TEST(Dispatch, AFailureInAShowHandlerIsReportedAndTheWindowStillShows) {
    FailureBoxRecorder box;
    TForm form;
    // The failure is caught around the handler, inside Show(); if it left Show(), the window would
    // not get to the screen.
    form.OnShow = [] { throw Exception("File not found"); };
    form.Show();
    EXPECT_EQ(box.texts, std::vector<QString>{"File not found."});
    EXPECT_TRUE(form.Visible());
    EXPECT_TRUE(form.isVisible());
}

TEST(FormShow, ShowHandlerRunsFirstThenCentredOnceAndKeptAfter) {
    TForm form;
    form.SetClientSize(200, 100);
    // Starts as true so that the check fails when the handler is not run at all.
    bool visibleInHandler = true;
    form.OnShow = [&] { visibleInHandler = form.isVisible(); };
    form.Show();
    EXPECT_FALSE(visibleInHandler);
    ASSERT_TRUE(form.isVisible());

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of tolerance, because the centres are whole numbers and are rounded.
    EXPECT_LE(std::abs(form.geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(form.geometry().center().y() - screen.center().y()), 1);

    form.move(10, 20);
    // Read back after the move, so the check below compares with where the window really stood.
    const QPoint moved = form.pos();
    form.Hide();
    EXPECT_FALSE(form.Visible());
    form.Show();
    // The second Show() must leave the place alone; centring again would undo the user's move.
    EXPECT_EQ(form.pos(), moved);
}

TEST(CloseRule, AWindowOtherThanTheMainOneHidesAndRunsItsHandlersInOrder) {
    TForm form;
    std::vector<std::string> calls;
    form.OnCloseQuery = [&](bool&) { calls.push_back("query"); };
    form.OnClose = [&](TCloseAction& action) {
        // The action arrives already set to caHide, and this handler leaves it so. That is why the
        // window hides without being told to.
        calls.push_back(action == caHide ? "close:hide" : "close:other");
    };
    form.Show();
    // The frame's close box arrives as a close event.
    form.close();
    EXPECT_EQ(calls, (std::vector<std::string>{"query", "close:hide"}));
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(Application->Terminated());
}

TEST(CloseRule, ARefusingCloseQueryKeepsTheWindow) {
    TForm form;
    bool closeRan = false;
    form.OnCloseQuery = [](bool& canClose) { canClose = false; };
    form.OnClose = [&](TCloseAction&) { closeRan = true; };
    form.Show();
    // The query comes first, and its refusal ends the closing before OnClose is reached.
    form.Close();
    EXPECT_TRUE(form.Visible());
    EXPECT_FALSE(closeRan);
}

// Two registered windows, both shown, and the minimized signals counted.
class TwoWindows : public RegisteredWindowsTest {
  protected:
    void SetUp() override {
        // The base comes first, because the windows shown next are its members.
        RegisteredWindowsTest::SetUp();
        m_first->Show();
        m_second->Show();
        // Application outlives the fixture and the lambda holds `this`, so the connection has to
        // be kept and cut in TearDown.
        m_connection = QObject::connect(Application, &TApplication::minimized,
                                        [this] { ++m_minimizedSignals; });
    }
    void TearDown() override {
        QObject::disconnect(m_connection);
        // The minimized state belongs to the global Application and would otherwise carry over to
        // the next test.
        Application->Restore();
        // The hook may refer to a local of the test body, which no longer exists here, so it must
        // not stay installed.
        Application->MinimizesToTray = nullptr;
    }

    int m_minimizedSignals = 0;
    QMetaObject::Connection m_connection;
};

TEST_F(TwoWindows, IntoTheTrayTheWindowsAreHiddenAndComeBackOnRestore) {
    Application->MinimizesToTray = [] { return true; };
    Application->Restore(); // not minimized: nothing
    EXPECT_TRUE(m_first->isVisible());

    Application->Minimize();
    // A second minimize while minimized does nothing, so the signal count stays at 1.
    Application->Minimize();
    EXPECT_EQ(m_minimizedSignals, 1);
    EXPECT_TRUE(Application->Minimized());
    EXPECT_TRUE(Application->HiddenInTray());
    EXPECT_FALSE(m_first->isVisible());
    // Visible() is what the program wants of the form, while Qt's isVisible() is what is on the
    // screen. Minimizing into the tray changes only the second, and the first tells the restore
    // which windows to bring back.
    EXPECT_TRUE(m_first->Visible());

    // A window hidden while minimized stays hidden after the restore.
    m_second->Hide();
    Application->Restore();
    EXPECT_FALSE(Application->Minimized());
    EXPECT_TRUE(m_first->isVisible());
    EXPECT_FALSE(m_first->isMinimized());
    EXPECT_FALSE(m_second->isVisible());
}

TEST_F(TwoWindows, WithoutATrayTheWindowsGoToTheTaskbar) {
    // Asked at every minimize: no tray now.
    bool tray = false;
    // Reads `tray` by reference, so setting it later changes the answer to the next minimize.
    Application->MinimizesToTray = [&] { return tray; };
    Application->Minimize();
    EXPECT_TRUE(Application->Minimized());
    EXPECT_FALSE(Application->HiddenInTray());
    for (TForm* form : {m_first.get(), m_second.get()}) {
        EXPECT_TRUE(form->isVisible()) << "a taskbar entry stays";
        // To Qt a minimized window is still visible; isMinimized() tells the two states apart.
        EXPECT_TRUE(form->isMinimized());
    }
    Application->Restore();
    for (TForm* form : {m_first.get(), m_second.get()}) {
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->isMinimized());
    }

    // A tray has come meanwhile.
    tray = true;
    Application->Minimize();
    EXPECT_TRUE(Application->HiddenInTray());
    EXPECT_FALSE(m_first->isVisible());
}

TEST_F(TwoWindows, TheWindowManagersMinimizeIsTheApplicationsAndARestoredWindowRestoresIt) {
    Application->MinimizesToTray = [] { return false; };
    // What the window manager does when its minimize button is pressed.
    m_second->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(Application->Minimized());
    EXPECT_EQ(m_minimizedSignals, 1);
    EXPECT_TRUE(m_first->isMinimized()) << "the other window goes with it";

    // The user brings one back from the taskbar: the application is restored.
    m_second->setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(Application->Minimized());
    EXPECT_FALSE(m_first->isMinimized());
    EXPECT_TRUE(m_first->isVisible());
}

TEST_F(TwoWindows, TheWindowManagersMinimizeHidesIntoTheTray) {
    Application->MinimizesToTray = [] { return true; };
    // The window is already minimized when the application hides it, so the restore must clear
    // that state as well as show the window.
    m_second->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(Application->HiddenInTray());
    EXPECT_FALSE(m_first->isVisible());
    EXPECT_FALSE(m_second->isVisible());
    // Restored (the tray icon's click), the window comes back as a window,
    // not as the icon the window manager made of it.
    Application->Restore();
    EXPECT_TRUE(m_second->isVisible());
    EXPECT_FALSE(m_second->isMinimized());
}

TEST_F(TwoWindows, ATrayThatGoesAwayLeavesTheWindowsInTheTaskbar) {
    Application->MinimizesToTray = [] { return true; };
    Application->Minimize();
    ASSERT_TRUE(Application->HiddenInTray());
    // The application stays minimized and only the manner changes, from hidden windows to taskbar
    // entries. Without this step the user would have no icon and no entry to bring the windows
    // back with.
    Application->TrayLost();
    EXPECT_TRUE(Application->Minimized());
    EXPECT_FALSE(Application->HiddenInTray());
    for (TForm* form : {m_first.get(), m_second.get()}) {
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->isMinimized());
    }
    // Brought back from the taskbar, the application is restored.
    m_first->setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(Application->Minimized());
    EXPECT_FALSE(m_second->isMinimized());
}

} // namespace
