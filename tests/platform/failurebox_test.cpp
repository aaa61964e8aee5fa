// The failure box as the user meets it on a real X server with a window
// manager: its caption, text, stop icon and one button, modal over every
// window of the program, and the focus back where it was once it closes.

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "support/registered_windows.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Runs `look` on the failure box once it is the active modal window, then
// presses its button with the keyboard, as a user would.
void whenTheBoxIsUp(std::function<void(QMessageBox&)> look) {
    constexpr int kPollMilliseconds = 20;
    constexpr int kPatienceMilliseconds = 10000;
    auto* poll = new QTimer(QCoreApplication::instance());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clock, look = std::move(look)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || QApplication::activeWindow() != box) {
            if (clock->elapsed() > kPatienceMilliseconds) {
                ADD_FAILURE() << "the failure box never became active";
                poll->deleteLater();
                poll->stop();
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        look(*box);
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll->start(kPollMilliseconds);
}

// Two windows of the program, the first with an edit box and a button.
class RealFailureBox : public RegisteredWindowsTest {
  protected:
    void SetUp() override {
        RegisteredWindowsTest::SetUp();
        Application->SetTitle(QStringLiteral("Quarrow"));
        m_first->SetClientSize(300, 100);
        m_second->SetClientSize(300, 100);
        m_edit = new TEdit(m_first.get());
        m_edit->setGeometry(10, 10, 200, 21);
        m_button = new TButton(m_first.get(), QStringLiteral("OK"));
        m_button->setGeometry(10, 40, 75, 25);
        m_second->Show();
        m_first->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_first.get()));
        m_button->setFocus();
    }

  public:
    TEdit* m_edit = nullptr;
    TButton* m_button = nullptr;
};

TEST_F(RealFailureBox, CaptionTextStopIconOneButtonModalOverItsWindow) {
    bool looked = false;
    whenTheBoxIsUp([&](QMessageBox& box) {
        looked = true;
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Quarrow"));
        EXPECT_EQ(box.text(), QStringLiteral("Disk full."));
        EXPECT_EQ(box.icon(), QMessageBox::Critical) << "the stop icon";
        ASSERT_EQ(box.buttons().size(), 1);
        EXPECT_EQ(box.standardButton(box.buttons().front()), QMessageBox::Ok);
        EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(box.isModal());
        // Owned by the window that was active: the window manager keeps it
        // over that window.
        ASSERT_NE(box.windowHandle(), nullptr);
        EXPECT_EQ(box.windowHandle()->transientParent(), m_first->windowHandle());
        // Every other window of the program is blocked while it is open: a
        // click that comes through the window system does nothing.
        QTest::mouseClick(m_first->windowHandle(), Qt::LeftButton, {},
                          m_button->geometry().center());
        EXPECT_EQ(QApplication::activeModalWidget(), &box);
    });
    int okPressed = 0;
    QObject::connect(m_button, &QPushButton::clicked, [&] { ++okPressed; });
    Application->ShowFailure("Disk full");
    EXPECT_TRUE(looked);
    EXPECT_EQ(okPressed, 0) << "a click on a blocked window does nothing";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "one key closed it";
}

TEST_F(RealFailureBox, TheFocusReturnsToTheWindowThatWasActive) {
    struct Case {
        const char* name;
        std::function<QWidget*(RealFailureBox&)> activate;
    };
    const Case cases[] = {
        {"the first window, its button focused",
         [](RealFailureBox& t) -> QWidget* {
             t.m_first->activateWindow();
             t.m_button->setFocus();
             return t.m_button;
         }},
        {"the first window, its edit box focused",
         [](RealFailureBox& t) -> QWidget* {
             t.m_first->activateWindow();
             t.m_edit->setFocus();
             return t.m_edit;
         }},
        {"the second window",
         [](RealFailureBox& t) -> QWidget* {
             t.m_second->activateWindow();
             return t.m_second.get();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* focus = c.activate(*this);
        ASSERT_TRUE(QTest::qWaitForWindowActive(focus->window()));
        whenTheBoxIsUp([](QMessageBox&) {});
        Application->ShowFailure("File not found");
        EXPECT_TRUE(QTest::qWaitForWindowActive(focus->window()));
        EXPECT_EQ(QApplication::activeWindow(), focus->window());
        if (focus != focus->window()) {
            EXPECT_EQ(QApplication::focusWidget(), focus);
        }
    }
}

} // namespace
