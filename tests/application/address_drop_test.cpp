// A link dropped on the address window, in each format it comes in, on each
// part of the window: delivered to the window as the platform delivers a
// drag, so the window picks the control under the pointer itself.

#include "application/address_windows.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWindow>

#include <memory>

namespace {

enum class Format { UriList, MozUrl, PlainText };

std::unique_ptr<QMimeData> offered(Format format, const QString& text) {
    auto data = std::make_unique<QMimeData>();
    switch (format) {
    case Format::UriList:
        data->setData(QStringLiteral("text/uri-list"), (text + "\r\n").toUtf8());
        break;
    case Format::MozUrl: {
        // As browsers give it: UTF-16, the address and then its title.
        const QString both = text + QStringLiteral("\nThe file");
        data->setData(QStringLiteral("text/x-moz-url"),
                      QByteArray(reinterpret_cast<const char*>(both.utf16()),
                                 static_cast<qsizetype>(both.size() * sizeof(char16_t))));
        break;
    }
    case Format::PlainText:
        data->setText(text);
        break;
    }
    return data;
}

// What the window answered a drag over `at` (window coordinates): whether
// it took the drag at the enter, at the move and at the drop.
struct Answers {
    bool enter = false;
    bool move = false;
    bool drop = false;
};

// A drag entering the window at `at`, moving and dropping there, as the
// platform reports one to the window. A refused drag is dropped too (the
// platform would not), to show that even then nothing changes.
Answers dragAndDrop(TForm1& window, const QMimeData& data, QPoint at) {
    QWindow* target = window.windowHandle();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    Answers answers;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    answers.enter = enter.isAccepted();
    QDragMoveEvent move(at + QPoint(1, 1), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    answers.move = move.isAccepted();
    QDropEvent drop(at + QPoint(1, 1), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    answers.drop = drop.isAccepted();
    if (answers.drop) {
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "a link is copied, never moved";
    }
    return answers;
}

class AddressDrop : public AddressWindowTest {
  protected:
    void SetUp() override {
        AddressWindowTest::SetUp();
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
        Form1->Edit1->setText(QStringLiteral("http://127.0.0.1/pasted.bin"));
        Form1->Edit1->setModified(false);
        // The caret inside the address, as a click leaves it: the box's own
        // drop would insert there.
        Form1->Edit1->setCursorPosition(10);
        // The focus elsewhere, as after a look at the directory list.
        Form1->DirectoryListBox1->setFocus();
    }
};

// The parts of the window a link may be dropped on.
const struct Place {
    const char* name;
    QPoint at;
} kPlaces[] = {
    {"the address box", {100, 34}},      {"the directory list", {200, 190}},
    {"the instruction line", {20, 62}},  {"the OK button", {410, 308}},
    {"the window's ground", {300, 310}},
};

TEST_F(AddressDrop, ALinkInAnyFormatAnywhereReplacesTheAddressAndTakesTheFocus) {
    // Regression: a link dropped on the address box was inserted beside the
    // pasted address, and one dropped elsewhere did nothing.
    const QString link = QStringLiteral("https://example.com/downloads/file.zip");
    const struct {
        const char* name;
        Format format;
    } formats[] = {
        {"text/uri-list", Format::UriList},
        {"text/x-moz-url", Format::MozUrl},
        {"text/plain", Format::PlainText},
    };
    for (const auto& f : formats)
        for (const Place& place : kPlaces) {
            SCOPED_TRACE(std::string(f.name) + " on " + place.name);
            SetUp();
            const Answers answers = dragAndDrop(*Form1, *offered(f.format, link), place.at);
            EXPECT_TRUE(answers.enter && answers.move && answers.drop);
            EXPECT_EQ(Form1->Edit1->text(), link);
            EXPECT_TRUE(QTest::qWaitForWindowActive(Form1));
            EXPECT_EQ(Form1->focusWidget(), Form1->Edit1);
            EXPECT_EQ(Form1->Edit1->selectedText(), link) << "highlighted: typing replaces it";
            EXPECT_TRUE(Form1->Edit1->isModified()) << "as a paste is an edit";
        }
}

TEST_F(AddressDrop, WhatBringsNoWebLinkIsRefusedAndChangesNothing) {
    const struct {
        const char* name;
        Format format;
        QString text;
    } cases[] = {
        {"a local file", Format::UriList, QStringLiteral("file:///home/user/file.zip")},
        {"a local file from a browser", Format::MozUrl, QStringLiteral("file:///tmp/page.html")},
        {"plain words", Format::PlainText, QStringLiteral("a few words")},
        {"two lines of links", Format::PlainText,
         QStringLiteral("http://example.com/a\nhttp://example.com/b")},
    };
    for (const auto& c : cases)
        for (const Place& place : kPlaces) {
            SCOPED_TRACE(std::string(c.name) + " on " + place.name);
            SetUp();
            const Answers answers = dragAndDrop(*Form1, *offered(c.format, c.text), place.at);
            EXPECT_FALSE(answers.enter || answers.move || answers.drop);
            EXPECT_EQ(Form1->Edit1->text(), QStringLiteral("http://127.0.0.1/pasted.bin"));
            EXPECT_FALSE(Form1->Edit1->isModified());
            EXPECT_EQ(Form1->focusWidget(), Form1->DirectoryListBox1);
        }
}

TEST_F(AddressDrop, SeveralLinksGiveTheFirstWebOneAndTheDropCanBeUndone) {
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"),
                 "file:///home/user/a.zip\r\nftp://example.com/b\r\n"
                 "http://example.com/c.zip\r\nhttps://example.com/d.zip\r\n");
    EXPECT_TRUE(dragAndDrop(*Form1, data, kPlaces[0].at).drop);
    EXPECT_EQ(Form1->Edit1->text(), QStringLiteral("http://example.com/c.zip"));
    Form1->Edit1->undo();
    EXPECT_EQ(Form1->Edit1->text(), QStringLiteral("http://127.0.0.1/pasted.bin"));
}

TEST_F(AddressDrop, ALinkDroppedAndThenEnterStartsTheDownloadOfThatLink) {
    QMimeData data;
    data.setText(QStringLiteral("http://127.0.0.1:9/dropped.bin"));
    ASSERT_TRUE(dragAndDrop(*Form1, data, kPlaces[1].at).drop);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ExpectDownloadStarted(*Form1);
    EXPECT_EQ(Form2->Label4->text(), QString()) << "the get failed: nothing listens on port 9";
    EXPECT_EQ(Form1->Edit1->text(), QStringLiteral("http://127.0.0.1:9/dropped.bin"));
}

} // namespace
