// The address window as first shown: its design, the pasted clipboard, and
// the click that selects the whole address.

#include "application/address_windows.h"
#include "platform/volumes.h"
#include "support/painted_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <functional>

namespace {

struct Placement {
    const char* name;
    int left, top, width, height;
};

TEST_F(AddressWindowTest, FirstShownAsDesigned) {
    QGuiApplication::clipboard()->clear();
    Form1->Show();

    EXPECT_EQ(Form1->Caption(), QStringLiteral("Quarrow beta by Tillane"));
    EXPECT_EQ(Form1->size(), QSize(466, 329));
    EXPECT_EQ(Form1->minimumSize(), Form1->maximumSize());
    const Qt::WindowFlags flags = Form1->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(Form1->font(), designFont());

    const Placement placements[] = {
        {"Edit1", 8, 24, 449, 21},
        {"Button1", 384, 296, 75, 25},
        {"DirectoryListBox1", 8, 96, 449, 193},
        {"Button2", 414, 0, 52, 22},
        {"DriveComboBox1", 8, 72, 449, 19},
        {"Button3", 8, 296, 75, 25},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        const auto* control = Form1->findChild<QWidget*>(QLatin1String(p.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), QRect(p.left, p.top, p.width, p.height));
    }

    // The design's boxes are its labels' sizes in its font: the drawn text
    // must fit them. Label3 ran under OK with a stand-in font that was too
    // wide.
    const std::tuple<TLabel*, const char*, QRect> labels[] = {
        {Form1->Label1, "Write the address of the file you want to download", {8, 8, 245, 13}},
        {Form1->Label2, "Then select the path where you want the file locally", {8, 56, 248, 13}},
        {Form1->Label3, "Finally click OK, and the download will begin", {169, 302, 208, 13}},
    };
    Form1->Show();
    for (const auto& [label, caption, box] : labels) {
        SCOPED_TRACE(caption);
        EXPECT_EQ(label->text(), QString::fromLatin1(caption));
        EXPECT_EQ(label->pos(), box.topLeft());
        const QRect painted = PaintedTextRect(Form1, label);
        ASSERT_FALSE(painted.isEmpty());
        EXPECT_TRUE(box.contains(painted)) << "drawn at " << painted.x() << "," << painted.y()
                                           << " " << painted.width() << "x" << painted.height();
        // Most of the box is used: a font too small for the design fails too.
        EXPECT_GE(painted.width(), box.width() * 85 / 100) << painted.width();
        for (QWidget* neighbour : Form1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (neighbour != label && neighbour->isVisible()) {
                EXPECT_FALSE(neighbour->geometry().intersects(painted))
                    << neighbour->objectName().toStdString();
            }
        }
    }

    // Captions without access keys; only About is bold; OK is the default.
    const std::tuple<TButton*, const char*, bool> buttons[] = {
        {Form1->Button1, "OK", false},
        {Form1->Button2, "About", true},
        {Form1->Button3, "Close", false},
    };
    for (const auto& [button, caption, bold] : buttons) {
        SCOPED_TRACE(caption);
        EXPECT_EQ(button->text(), QString::fromLatin1(caption));
        EXPECT_TRUE(button->shortcut().isEmpty());
        EXPECT_EQ(button->font(), designFont(bold));
    }
    EXPECT_TRUE(Form1->Button1->isDefault());

    // What the box and the buffer hold at the first show, on a window shown
    // for the first time: the tests before this one (in any order) have
    // shown Form1 already.
    const auto fresh = ShowNewWindow();
    EXPECT_TRUE(fresh->Edit1->text().isEmpty());
    EXPECT_EQ(fresh->DownloadStream, nullptr);
    EXPECT_TRUE(Form1->Edit1->AutoSelect);
    EXPECT_EQ(Form1->Edit1->maxLength(), QLineEdit().maxLength()); // no limit of its own
    EXPECT_FALSE(Form1->DriveComboBox1->isEditable());
    EXPECT_EQ(Form1->DirectoryListBox1->Directory(), CurrentDirectory());
    EXPECT_EQ(Form1->DriveComboBox1->Drive().toStdString(),
              volumeRootOf(mountedVolumes(), CurrentDirectory().toStdString()));
}

TEST_F(AddressWindowTest, AnAddressOnTheClipboardIsPastedSelectedAndFocused) {
    const QString address = QStringLiteral("http://127.0.0.1:9/files/setup.exe");
    QGuiApplication::clipboard()->setText(address);
    auto window = ShowNewWindow();

    EXPECT_EQ(window->Edit1->text(), address);
    EXPECT_EQ(window->Edit1->selectedText(), address);
    EXPECT_EQ(QApplication::focusWidget(), window->Edit1);

    // Enter at once starts the download.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ExpectDownloadStarted(*window);
}

struct NoTextCase {
    const char* name;
    std::function<void()> fill;
};

TEST_F(AddressWindowTest, WithoutTextOnTheClipboardTheBoxStaysEmpty) {
    const NoTextCase cases[] = {
        {"empty clipboard", [] { QGuiApplication::clipboard()->clear(); }},
        {"picture only",
         [] {
             QImage picture(8, 8, QImage::Format_RGB32);
             picture.fill(Qt::red);
             QGuiApplication::clipboard()->setImage(picture);
         }},
    };
    for (const NoTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.fill();
        auto window = ShowNewWindow();
        EXPECT_TRUE(window->Edit1->text().isEmpty());
        EXPECT_TRUE(m_failures.texts.empty());
    }
}

TEST_F(AddressWindowTest, EveryClickSelectsTheWholeAddress) {
    QGuiApplication::clipboard()->setText(QStringLiteral("http://example.invalid/a/b/c.zip"));
    auto window = ShowNewWindow();
    TEdit* edit = window->Edit1;
    for (const int x : {4, 60, 200, 440}) {
        SCOPED_TRACE(x);
        edit->setCursorPosition(5); // the caret placed by the keyboard, nothing selected
        ASSERT_FALSE(edit->hasSelectedText());
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(x, edit->height() / 2));
        EXPECT_EQ(edit->selectedText(), edit->text());
    }
}

// A window shown while the clipboard cannot be read yet, as on Wayland,
// where a client reads it only once one of its windows has the keyboard
// focus: the text arrives between the show and the first activation.
TEST_F(AddressWindowTest, AClipboardReadableOnlyAtActivationIsPastedThenOnce) {
    const QString address = QStringLiteral("http://127.0.0.1:9/late/setup.exe");
    QGuiApplication::clipboard()->clear();
    auto window = std::make_unique<TForm1>();
    window->Show();
    EXPECT_TRUE(window->Edit1->text().isEmpty()) << "nothing to paste at the show";
    QGuiApplication::clipboard()->setText(address);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(window->Edit1->text(), address);
    EXPECT_EQ(window->Edit1->selectedText(), address);
    EXPECT_EQ(QApplication::focusWidget(), window->Edit1);

    // Later activations paste nothing more.
    QGuiApplication::clipboard()->setText(QStringLiteral("http://other.invalid/x"));
    window->Edit1->setCursorPosition(4);
    Form3->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form3));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(window->Edit1->text(), address);
    EXPECT_FALSE(window->Edit1->hasSelectedText()) << "coming back keeps the caret";
    EXPECT_EQ(window->Edit1->cursorPosition(), 4);
}

TEST_F(AddressWindowTest, ABoxEditedBeforeTheFirstActivationIsNotPastedInto) {
    QGuiApplication::clipboard()->clear();
    auto window = std::make_unique<TForm1>();
    window->Show();
    QTest::keyClicks(window->Edit1, QStringLiteral("typed"));
    QGuiApplication::clipboard()->setText(QStringLiteral("http://127.0.0.1:9/a.bin"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(window->Edit1->text(), QStringLiteral("typed"));
}

TEST_F(AddressWindowTest, AnAddressCopiedWithALineBreakIsPastedUpToIt) {
    QGuiApplication::clipboard()->setText(QStringLiteral("http://127.0.0.1:9/a.bin\r\n"));
    auto window = ShowNewWindow();
    EXPECT_EQ(window->Edit1->text(), QStringLiteral("http://127.0.0.1:9/a.bin"));
    EXPECT_EQ(window->Edit1->selectedText(), window->Edit1->text());
}

} // namespace
