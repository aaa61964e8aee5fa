// The about window: its look as first shown, which clicks hide it, the link
// line that opens the maker's site, and the keys it ignores.

#include "application/Unit3.h"
#include "platform/application.h"
#include "support/painted_text.h"
#include "support/shell_call_recorder.h"

#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

const QByteArray kSite = "http://quarrow.test/";

class AboutWindow : public testing::Test {
  protected:
    // Created directly rather than through the application object, so it is
    // not the main window and closing it hides it, as in the program.
    std::unique_ptr<TForm3> shownForm() {
        auto form = std::make_unique<TForm3>();
        form->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Mouse input goes through the window system, so Qt picks the control
    // under the pointer as it would for a user.
    static void press(TForm3& form, QPoint at) {
        QTest::mousePress(form.windowHandle(), Qt::LeftButton, {}, at);
    }
    static void release(TForm3& form, QPoint at) {
        QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, at);
    }

    ShellCallRecorder m_shell;
};

TEST_F(AboutWindow, AsFirstShown) {
    const auto form = shownForm();
    EXPECT_EQ(form->windowTitle(), "Quarrow beta release");
    EXPECT_EQ(form->size(), QSize(298, 135));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the frame is not resizable";
    EXPECT_TRUE(form->autoFillBackground());
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::white));

    EXPECT_EQ(form->Image1->geometry(), QRect(0, 0, 300, 100));
    EXPECT_EQ(form->Image1->Picture().size(), QSize(300, 100));

    EXPECT_EQ(form->Label1->text(), "quarrow.test | support@quarrow.test");
    EXPECT_EQ(form->Label1->pos(), QPoint(80, 112));
    // Guards a link line that ran past the window's right edge: the drawn
    // text lies below the banner and inside the window.
    const QRect painted = PaintedTextRect(form.get(), form->Label1);
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_TRUE(QRect(80, 112, 298 - 80, 135 - 112).contains(painted))
        << "drawn at " << painted.x() << "," << painted.y() << " " << painted.width() << "x"
        << painted.height();
    // What is drawn, not what was asked for: bold, 11 pixels.
    const QFontInfo link(form->Label1->font());
    EXPECT_EQ(link.pixelSize(), 11);
    EXPECT_TRUE(link.bold());
    EXPECT_EQ(form->Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
    // The window's own font is the design font, which no control takes:
    // drawn from one of the faces it names, not a wider fallback.
    const QFontInfo drawn(form->font());
    EXPECT_TRUE(form->font().families().contains(drawn.family())) << drawn.family().toStdString();
    EXPECT_EQ(drawn.pixelSize(), 11);
    EXPECT_FALSE(drawn.bold());

    EXPECT_EQ(form->Label1->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_EQ(form->Image1->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(AboutWindow, DrawsTheBannerWithItsRightEdgeCut) {
    const auto form = shownForm();
    const QImage shot = form->grab().toImage();
    const QImage banner(QStringLiteral(":/banner.gif"));
    ASSERT_EQ(shot.size(), QSize(298, 135));
    ASSERT_EQ(banner.size(), QSize(300, 100));

    int differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 298; ++x)
            if (qRgb(qRed(shot.pixel(x, y)), qGreen(shot.pixel(x, y)), qBlue(shot.pixel(x, y))) !=
                qRgb(qRed(banner.pixel(x, y)), qGreen(banner.pixel(x, y)),
                     qBlue(banner.pixel(x, y))))
                ++differing;
    EXPECT_EQ(differing, 0) << "pixels of the banner drawn otherwise";

    // Below it: white, with the link line in red.
    EXPECT_EQ(shot.pixelColor(10, 120), QColor(Qt::white));
    bool red = false;
    const QRect line = form->Label1->geometry() & form->rect();
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = line.left(); x <= line.right(); ++x)
            red = red || shot.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_TRUE(red);
}

TEST_F(AboutWindow, TakesNoFocusAndIgnoresEnterAndEscape) {
    const auto form = shownForm();
    for (QWidget* control : form->findChildren<QWidget*>())
        EXPECT_EQ(control->focusPolicy(), Qt::NoFocus) << control->objectName().toStdString();
    EXPECT_EQ(form->focusWidget(), nullptr);

    // The window has the dialog flag but is no dialog: Escape must not
    // close it the way it rejects a dialog.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(form->windowHandle(), key);
        EXPECT_TRUE(form->Visible()) << "key " << key;
        EXPECT_TRUE(form->isVisible()) << "key " << key;
    }
    EXPECT_TRUE(m_shell.calls.empty());
}

TEST_F(AboutWindow, ClicksHideItExceptOnTheLinkLine) {
    struct Case {
        const char* name;
        QPoint press;
        QPoint release;
        bool hides;
        bool opensSite;
    };
    const Case cases[] = {
        {"banner lettering", {150, 50}, {150, 50}, true, false},
        {"banner's white corner", {2, 2}, {2, 2}, true, false},
        {"white strip left of the link line", {20, 120}, {20, 120}, true, false},
        {"white strip between banner and link line", {150, 105}, {150, 105}, true, false},
        {"white strip's bottom edge", {297, 134}, {297, 134}, true, false},
        {"link line", {100, 118}, {100, 118}, false, true},
        {"link line near its right end", {260, 118}, {260, 118}, false, true},
        {"press on the link line, let go on the banner", {100, 118}, {100, 50}, false, false},
        {"press on the banner, let go on the link line", {100, 50}, {100, 118}, false, false},
        // The window keeps the mouse from its press, and the banner clicks as
        // the window does.
        {"press on the strip, let go on the banner", {20, 120}, {20, 50}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shell.calls.clear();
        const auto form = shownForm();
        press(*form, c.press);
        release(*form, c.release);
        EXPECT_EQ(form->Visible(), !c.hides);
        EXPECT_EQ(form->isVisible(), !c.hides);
        if (c.opensSite) {
            ASSERT_EQ(m_shell.calls.size(), 1u);
            EXPECT_EQ(m_shell.calls[0].target, kSite);
            EXPECT_FALSE(m_shell.calls[0].start) << "opened, not started as a program";
        } else {
            EXPECT_TRUE(m_shell.calls.empty());
        }
    }
}

TEST_F(AboutWindow, ShownAgainWhereItWasHidden) {
    const auto form = shownForm();
    form->move(40, 30);
    const QPoint place = form->pos();
    press(*form, {150, 50});
    release(*form, {150, 50});
    ASSERT_FALSE(form->isVisible());

    form->Show();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), place);
    EXPECT_EQ(form->Label1->text(), "quarrow.test | support@quarrow.test");

    // Closing it through the frame hides it the same way.
    form->close();
    EXPECT_FALSE(form->Visible());
    form->Show();
    EXPECT_EQ(form->pos(), place);
}

} // namespace
