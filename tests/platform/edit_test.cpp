// The single-line edit box: what a paste keeps of a text with line breaks,
// and when the box selects its whole text as the focus enters.

#include "platform/controls.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

TEST(firstLine, KeepsTheTextUpToItsFirstLineBreak) {
    struct Row {
        const char* name;
        QString text;
        QString kept;
    };
    const Row rows[] = {
        {"no break", "http://host/a.bin", "http://host/a.bin"},
        {"trailing LF, as a terminal copies", "http://host/a.bin\n", "http://host/a.bin"},
        {"trailing CR LF, as an editor copies", "http://host/a.bin\r\n", "http://host/a.bin"},
        {"a lone CR", "http://host/a.bin\rnext", "http://host/a.bin"},
        {"two lines", "http://host/a.bin\nhttp://host/b.bin", "http://host/a.bin"},
        {"a leading break keeps nothing", "\nhttp://host/a.bin", ""},
        {"empty", "", ""},
        {"spaces and tabs stay", " a\tb ", " a\tb "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(firstLine(row.text), row.kept);
    }
}

// A box in a window of its own, shown and active, with "abcdef" in it and
// the caret after "abc"; the focus is on its neighbour.
class EditBox : public testing::Test {
  protected:
    void SetUp() override {
        m_window.resize(300, 60);
        // First in the focus chain, so that the window's activation gives
        // the focus to the neighbour and the box has never had it.
        m_other = new QLineEdit(&m_window);
        m_other->setGeometry(10, 35, 200, 21);
        m_edit = new TEdit(&m_window);
        m_edit->setGeometry(10, 10, 200, 21);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_edit->setText(QStringLiteral("abcdef"));
        m_edit->setCursorPosition(3);
    }

    QWidget m_window;
    TEdit* m_edit = nullptr;
    QLineEdit* m_other = nullptr;
};

TEST_F(EditBox, EveryPasteKeepsTheClipboardTextUpToTheFirstLineBreak) {
    struct Way {
        const char* name;
        std::function<void(TEdit*)> paste;
    };
    const Way ways[] = {
        {"the paste key", [](TEdit* edit) { QTest::keySequence(edit, QKeySequence::Paste); }},
        {"Shift+Insert",
         [](TEdit* edit) { QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"the context menu's Paste",
         [](TEdit* edit) {
             // The menu runs its own loop: pick Paste once it is open.
             QTimer::singleShot(0, [] {
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 ASSERT_NE(menu, nullptr);
                 for (QAction* action : menu->actions())
                     if (action->text().startsWith(QStringLiteral("&Paste"))) {
                         action->trigger();
                         break;
                     }
                 menu->close();
             });
             QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                     edit->mapToGlobal(QPoint(5, 5)));
             QApplication::sendEvent(edit, &event);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        m_edit->setText(QStringLiteral("abcdef"));
        m_edit->setCursorPosition(3);
        QGuiApplication::clipboard()->setText(QStringLiteral("XY\r\nZ"));
        way.paste(m_edit);
        EXPECT_EQ(m_edit->text(), QStringLiteral("abcXYdef"));
        EXPECT_EQ(m_edit->cursorPosition(), 5);
    }
}

TEST_F(EditBox, APasteReplacesTheSelectionAndWithoutTextChangesNothing) {
    m_edit->setSelection(1, 4); // "bcde"
    QGuiApplication::clipboard()->setText(QStringLiteral("Q\n"));
    QTest::keySequence(m_edit, QKeySequence::Paste);
    EXPECT_EQ(m_edit->text(), QStringLiteral("aQf"));

    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(m_edit->PasteText());
    EXPECT_EQ(m_edit->text(), QStringLiteral("aQf"));
}

TEST_F(EditBox, SelectsAllOnlyWhenTheKeyboardBringsTheFocusOrAtTheFirstFocus) {
    // The first focus of all, as the window's first activation gives it.
    m_edit->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_EQ(m_edit->selectedText(), QStringLiteral("abcdef"));

    struct Entry {
        const char* name;
        Qt::FocusReason reason;
        bool selects;
    };
    const Entry entries[] = {
        {"Tab", Qt::TabFocusReason, true},
        {"Backtab", Qt::BacktabFocusReason, true},
        {"the window comes back to the front", Qt::ActiveWindowFocusReason, false},
        {"a context menu gives the focus back", Qt::PopupFocusReason, false},
        {"a mouse press", Qt::MouseFocusReason, false},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        m_other->setFocus(Qt::OtherFocusReason);
        m_edit->setCursorPosition(2);
        ASSERT_FALSE(m_edit->hasSelectedText());
        m_edit->setFocus(entry.reason);
        ASSERT_TRUE(m_edit->hasFocus());
        EXPECT_EQ(m_edit->hasSelectedText(), entry.selects);
        if (!entry.selects) {
            EXPECT_EQ(m_edit->cursorPosition(), 2) << "the caret stays where it was";
        }
    }

    // Off, nothing selects.
    m_edit->AutoSelect = false;
    m_other->setFocus(Qt::OtherFocusReason);
    m_edit->setCursorPosition(2);
    m_edit->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(m_edit->hasSelectedText());
}

TEST_F(EditBox, TabFromTheNeighbourSelectsAll) {
    m_other->setFocus(Qt::OtherFocusReason);
    m_edit->setCursorPosition(1);
    QTest::keyClick(m_other, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(m_edit->hasFocus());
    EXPECT_EQ(m_edit->selectedText(), QStringLiteral("abcdef"));
}

} // namespace
