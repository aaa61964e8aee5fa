// The address window's keyboard: tab order, Enter and Escape.

#include "application/address_windows.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <functional>

namespace {

TEST_F(AddressWindowTest, TabVisitsTheControlsInDesignOrder) {
    auto window = ShowNewWindow();
    ASSERT_EQ(QApplication::focusWidget(), window->Edit1);
    const QWidget* expected[] = {window->Button1,        window->DirectoryListBox1, window->Button2,
                                 window->DriveComboBox1, window->Button3,           window->Edit1};
    // Each Tab goes to whichever widget has the focus by then, so the steps chain: one wrong stop
    // shifts those after it. The sixth Tab must come back to Edit1, which closes the ring.
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // Backtab from Edit1 has to wrap backwards over the start of the ring, to the last stop before
    // it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), window->Button3);
}

struct EnterCase {
    // Must equal the widget's objectName, because findChild looks it up by that.
    const char* control;
    // What Enter pressed: OK or About.
    bool pressesOk;
};

const EnterCase kEnterCases[] = {
    {"Edit1", true},          {"Button1", true}, {"DirectoryListBox1", true},
    {"DriveComboBox1", true}, // its list closed
    {"Button2", false},
};

TEST_F(AddressWindowTest, EnterPressesTheFocusedButtonOrElseOk) {
    for (const EnterCase& c : kEnterCases) {
        SCOPED_TRACE(c.control);
        // The rows share one test, and each leaves Form2 or Form3 on screen; running SetUp again
        // hides both before the next key press.
        SetUp();
        // The count has to start at zero on each row: ExpectDownloadStarted wants exactly one
        // failure, the About row none.
        m_failures.texts.clear();
        auto window = ShowNewWindow();
        auto* control = window->findChild<QWidget*>(QLatin1String(c.control));
        control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), control);
        // In the list a subdirectory row is highlighted; Enter must not
        // enter it.
        TDirectoryListBox* list = window->DirectoryListBox1;
        const QString directory = list->Directory();
        list->setCurrentRow(list->count() - 1);

        QTest::keyClick(control, Qt::Key_Return);

        // Checked for every row, not just the list's own, since the highlight is set whichever
        // control has the focus.
        EXPECT_EQ(list->Directory(), directory);
        if (c.pressesOk) {
            ExpectDownloadStarted(*window);
            EXPECT_FALSE(Form3->Visible());
        } else {
            EXPECT_TRUE(Form3->Visible());
            EXPECT_FALSE(Form2->Visible());
            EXPECT_TRUE(window->Visible());
            EXPECT_TRUE(m_failures.texts.empty());
        }
    }
}

TEST_F(AddressWindowTest, EnterInTheOpenDriveListOnlyPicksTheRow) {
    auto window = ShowNewWindow();
    TDriveComboBox* box = window->DriveComboBox1;
    box->setFocus();
    box->showPopup();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    // The row already picked: the pick reports a change that finds the list
    // on its drive, so nothing else is entered.
    const int picked = box->currentIndex();
    // This only moves the highlight in the open list; the Return sent next is what commits it.
    box->view()->setCurrentIndex(box->model()->index(picked, 0));
    // The key goes to the view, not the box, because the open popup takes the keyboard.
    QTest::keyClick(box->view(), Qt::Key_Return);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(box->currentIndex(), picked);
    // The Return that closed the popup must not also reach OK, which would hide this window and
    // show Form2.
    ExpectNothingPressed(*window);
}

TEST_F(AddressWindowTest, EscapePressesNothing) {
    auto window = ShowNewWindow();
    // One window serves all six names, so it has to survive each Escape still visible for the next
    // control to take the focus.
    for (const char* name :
         {"Edit1", "Button1", "DirectoryListBox1", "Button2", "DriveComboBox1", "Button3"}) {
        SCOPED_TRACE(name);
        auto* control = window->findChild<QWidget*>(QLatin1String(name));
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Escape);
        ExpectNothingPressed(*window);
        EXPECT_FALSE(Application->Terminated());
    }
}

} // namespace
