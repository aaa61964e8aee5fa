// The tray icon: its picture drawn from the text, its click, and hiding the
// program into the notification area.

#include "support/program_windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QSystemTrayIcon>

#include <cstdlib>
#include <vector>

namespace {

QColor ground() {
    return QGuiApplication::palette().color(QPalette::Button);
}
QColor ink() {
    return QGuiApplication::palette().color(QPalette::WindowText);
}

// Where the ink of a picture lies; empty when there is none.
struct Ink {
    int count = 0;
    QRect box;
};

// Checks that every pixel is opaque and either ground or ink, and measures
// the ink.
Ink inkOf(const QImage& picture) {
    Ink found;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            EXPECT_EQ(qAlpha(pixel), 255) << "opaque at " << x << "," << y;
            EXPECT_TRUE(pixel == ground().rgb() || pixel == ink().rgb())
                << "hard pixel at " << x << "," << y;
            if (pixel == ink().rgb()) {
                ++found.count;
                found.box |= QRect(x, y, 1, 1);
            }
        }
    return found;
}

TEST(TrayPicture, TwentyFivePercentIsCentredOnFifteen) {
    TTextTrayIcon icon;
    EXPECT_EQ(icon.Font().pixelSize(), 8);
    icon.SetText("25%");
    ASSERT_EQ(icon.Picture().size(), QSize(16, 16));
    const QFontMetrics metrics(icon.Font());
    const int width = metrics.horizontalAdvance("25%");
    ASSERT_LE(width, 16) << "the figures fit the square";
    const Ink drawn = inkOf(icon.Picture());
    EXPECT_GT(drawn.count, 15) << "three glyphs of ink";
    // The text box the rule gives: left at (15 - width) / 2, top at
    // (15 - height) / 2; the glyphs lie within it and fill most of its width.
    const QRect box((15 - width) / 2, (15 - metrics.height()) / 2, width, metrics.height());
    EXPECT_TRUE(box.contains(drawn.box)) << "ink " << drawn.box.x() << "," << drawn.box.y() << " "
                                         << drawn.box.width() << "x" << drawn.box.height();
    EXPECT_GE(drawn.box.width(), width - 3);
    // Centred on 15 pixels: as much ground on the left as on the right, give
    // or take the glyphs' side bearings.
    const int leftGround = drawn.box.left();
    const int rightGround = 15 - drawn.box.right();
    EXPECT_LE(std::abs(leftGround - rightGround), 2);
    // Vertically the ink sits in the middle of the square too.
    EXPECT_LE(std::abs(drawn.box.top() - (15 - drawn.box.bottom())), 3);
}

TEST(TrayPicture, EveryPercentageHasItsOwnPicture) {
    TTextTrayIcon icon;
    std::vector<QImage> pictures;
    for (int percent = 0; percent <= 99; percent += 11) {
        icon.SetText(QStringLiteral("%1%").arg(percent));
        pictures.push_back(icon.Picture());
    }
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i * 11 << "% and " << j * 11 << "%";
    icon.SetText(QString());
    EXPECT_EQ(inkOf(icon.Picture()).count, 0) << "no text, only ground";
}

TEST(TrayPicture, WideTextStartsLeftOfTheSquareAndIsCut) {
    TTextTrayIcon icon;
    icon.SetText("100%");
    const int width = QFontMetrics(icon.Font()).horizontalAdvance(icon.Text());
    ASSERT_GT(width, 16);
    const Ink drawn = inkOf(icon.Picture());
    // Cut at both edges: ink reaches the first and the last column.
    EXPECT_EQ(drawn.box.left(), 0);
    EXPECT_EQ(drawn.box.right(), 15);
}

TEST(TrayPicture, UnchangedPictureIsNotSentAgain) {
    TTextTrayIcon icon;
    icon.SetText("25%");
    const int sent = icon.PicturesSent();
    icon.SetText("25%");
    EXPECT_EQ(icon.PicturesSent(), sent);
    icon.SetText("26%");
    EXPECT_EQ(icon.PicturesSent(), sent + 1);
    EXPECT_EQ(icon.Text(), "26%");
}

TEST(TrayPicture, SameTextInOtherColoursIsDrawnAgain) {
    TTextTrayIcon icon;
    icon.SetText("25%");
    const QPalette original = QGuiApplication::palette();
    QPalette changed = original;
    changed.setColor(QPalette::Button, QColor(10, 20, 30));
    QApplication::setPalette(changed);
    icon.SetText("25%");
    const QRgb corner = icon.Picture().pixel(0, 15);
    QApplication::setPalette(original);
    EXPECT_EQ(corner, QColor(10, 20, 30).rgb());
}

TEST(TrayIcon, MadeOnTheDesktopOnlyWhereATrayExistsAndOnceOneAppears) {
    TTextTrayIcon icon;
    bool tray = false;
    icon.TrayAvailable = [&] { return tray; };
    icon.SetIconVisible(true);
    EXPECT_TRUE(icon.IconVisible());
    EXPECT_FALSE(icon.OnDesktop()) << "no icon is made where no tray exists";
    tray = true;
    icon.LookForTray();
    EXPECT_TRUE(icon.OnDesktop()) << "a tray that appears gets the icon";
    const auto* desktopIcon = icon.findChild<QSystemTrayIcon*>();
    ASSERT_NE(desktopIcon, nullptr);
    EXPECT_TRUE(desktopIcon->isVisible());
}

TEST(TrayIcon, OnlyALeftClickReportedByTheTrayClicks) {
    TTextTrayIcon icon;
    icon.TrayAvailable = [] { return true; };
    icon.SetIconVisible(true);
    auto* desktopIcon = icon.findChild<QSystemTrayIcon*>();
    ASSERT_NE(desktopIcon, nullptr);
    int clicks = 0;
    QObject::connect(&icon, &TTextTrayIcon::clicked, [&] { ++clicks; });
    // A double click comes as Trigger and then DoubleClick: one click.
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick,
                        QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick})
        emit desktopIcon->activated(reason);
    EXPECT_EQ(clicks, 1);
}

// Lets the event loop run until `done` holds, for at most `milliseconds`.
template <class Predicate> bool WaitUntil(Predicate done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class MinimizeToTray : public ProgramWindowsTest {
  protected:
    // Each case starts before the first work event: the icon not shown yet.
    void SetUp() override {
        ProgramWindowsTest::SetUp();
        RewindProgressWindow();
    }
};

TEST_F(MinimizeToTray, MinimizeBeforeTheFirstWorkEventShowsNinetyNine) {
    TTextTrayIcon& icon = *Form2->TextTrayIcon1;
    icon.TrayAvailable = [] { return true; };
    Form1->Show();
    Form2->Show();
    ASSERT_FALSE(icon.IconVisible());
    Form2->Button6Click();
    EXPECT_TRUE(Application->HiddenInTray());
    EXPECT_TRUE(icon.IconVisible());
    EXPECT_TRUE(icon.OnDesktop());
    EXPECT_EQ(icon.Text(), "99%");
    EXPECT_FALSE(Form1->Visible()) << "the address window is hidden for good";
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form2->Visible());

    // A click on the icon restores: the progress window, never the address
    // window; the icon stays.
    emit icon.clicked();
    EXPECT_FALSE(Application->Minimized());
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_TRUE(icon.IconVisible());

    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 100);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 7);
    EXPECT_EQ(icon.Text(), "7%");
}

TEST_F(MinimizeToTray, ClickWhileNotMinimizedChangesNothing) {
    Form2->Show();
    // As a work event leaves it.
    Form2->TextTrayIcon1->SetIconVisible(true);
    ASSERT_FALSE(Application->Minimized());
    const QRect place = Form2->geometry();
    const QString text = Form2->TextTrayIcon1->Text();
    emit Form2->TextTrayIcon1->clicked();
    EXPECT_FALSE(Application->Minimized());
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(Form2->geometry(), place);
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), text);
    EXPECT_TRUE(Form2->TextTrayIcon1->IconVisible());
}

TEST_F(MinimizeToTray, WithoutATrayMinimizeGoesToTheTaskbarAndComesBackFromThere) {
    TTextTrayIcon& icon = *Form2->TextTrayIcon1;
    icon.TrayAvailable = [] { return false; };
    Form2->Show();
    Form2->Button6Click();
    EXPECT_TRUE(Application->Minimized());
    EXPECT_FALSE(Application->HiddenInTray());
    EXPECT_TRUE(Form2->isVisible()) << "never no window and no icon";
    EXPECT_TRUE(Form2->isMinimized());
    // Brought back from the taskbar as the tray click would.
    Form2->setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(Application->Minimized());
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form2->isMinimized());
}

TEST_F(MinimizeToTray, ATrayThatGoesAwayBringsTheWindowToTheTaskbar) {
    TTextTrayIcon& icon = *Form2->TextTrayIcon1;
    bool tray = true;
    icon.TrayAvailable = [&] { return tray; };
    Form2->Show();
    Form2->Button6Click();
    ASSERT_TRUE(Application->HiddenInTray());
    ASSERT_FALSE(Form2->isVisible());
    tray = false;
    // The icon keeps looking while the program is hidden.
    EXPECT_TRUE(
        WaitUntil([] { return Form2->isVisible(); }, 3 * TTextTrayIcon::kTrayLookMilliseconds));
    EXPECT_TRUE(Form2->isMinimized());
    EXPECT_TRUE(Application->Minimized());
    emit icon.clicked();
    EXPECT_FALSE(Application->Minimized());
    EXPECT_FALSE(Form2->isMinimized());
    icon.TrayAvailable = [] { return true; };
}

// Minimized while the address window is the only window on the screen (the
// window manager's minimize before OK): hiding it for good would leave an
// icon that brings nothing back.
TEST_F(MinimizeToTray, TheAddressWindowAloneIsNotHiddenForGood) {
    TTextTrayIcon& icon = *Form2->TextTrayIcon1;
    icon.TrayAvailable = [] { return true; };
    Form2->Hide();
    Form1->Show();
    Form1->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(Application->HiddenInTray());
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_TRUE(Form1->Visible());
    emit icon.clicked();
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_FALSE(Form1->isMinimized());
    Form1->Hide();
}

} // namespace
