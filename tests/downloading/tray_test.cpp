// The tray icon: its picture drawn from the text, its click, and hiding the
// program into the notification area.

#include "window_environment.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

namespace {

QColor ground() {
    return QGuiApplication::palette().color(QPalette::Button);
}
QColor ink() {
    return QGuiApplication::palette().color(QPalette::WindowText);
}

// The text drawn alone, far from any edge, in the icon's font.
class Reference {
  public:
    static constexpr int kMargin = 32;
    Reference(const QFont& font, const QString& text) : m_image(96, 64, QImage::Format_RGB32) {
        m_image.fill(ground());
        QPainter painter(&m_image);
        painter.setFont(font);
        painter.setPen(ink());
        painter.drawText(kMargin, kMargin + QFontMetrics(font).ascent(), text);
    }
    // The colour at (x, y) of the text drawn with its top-left corner at
    // (left, top).
    QRgb At(int x, int y, int left, int top) const {
        return m_image.pixel(x - left + kMargin, y - top + kMargin);
    }

  private:
    QImage m_image;
};

// Every pixel of the picture is the reference text moved to (left, top) and
// cut at the square's edges; returns how many pixels carry ink.
int expectTextAt(const TTextTrayIcon& icon, int left, int top) {
    const Reference reference(icon.Font(), icon.Text());
    const QImage& picture = icon.Picture();
    int inked = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            EXPECT_EQ(qAlpha(pixel), 255) << "opaque at " << x << "," << y;
            EXPECT_TRUE(pixel == ground().rgb() || pixel == ink().rgb())
                << "hard pixel at " << x << "," << y;
            EXPECT_EQ(pixel, reference.At(x, y, left, top)) << "at " << x << "," << y;
            inked += pixel == ink().rgb();
        }
    return inked;
}

TEST(TrayPicture, TwentyFivePercentIsCentredOnFifteen) {
    TTextTrayIcon icon;
    EXPECT_EQ(icon.Font().pixelSize(), 8);
    icon.SetText("25%");
    ASSERT_EQ(icon.Picture().size(), QSize(16, 16));
    const QFontMetrics metrics(icon.Font());
    const int width = metrics.horizontalAdvance("25%");
    const int height = metrics.height();
    ASSERT_LE(width, 16) << "the figures fit the square";
    EXPECT_GT(expectTextAt(icon, (15 - width) / 2, (15 - height) / 2), 10);
}

TEST(TrayPicture, WideTextStartsLeftOfTheSquareAndIsCut) {
    TTextTrayIcon icon;
    icon.SetText("100%");
    const QFontMetrics metrics(icon.Font());
    int width = metrics.horizontalAdvance(icon.Text());
    // An even width leaves an odd overhang, where halving toward zero and
    // halving downward differ by one pixel.
    if (width % 2 != 0) {
        icon.SetText("100%%");
        width = metrics.horizontalAdvance(icon.Text());
    }
    ASSERT_GT(width, 16);
    ASSERT_EQ(width % 2, 0);
    const int left = -((width - 15) / 2);
    expectTextAt(icon, left, (15 - metrics.height()) / 2);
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

TEST(TrayPicture, OnlyALeftClickClicks) {
    TTextTrayIcon icon;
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

class MinimizeToTray : public testing::Test {
  protected:
    static void SetUpTestSuite() { WindowEnvironment::Get(); }
};

// Runs first: the icon has not been shown yet.
TEST_F(MinimizeToTray, MinimizeBeforeTheFirstWorkEventShowsNinetyNine) {
    Form1->Show();
    Form2->Show();
    ASSERT_FALSE(Form2->TextTrayIcon1->IconVisible());
    Form2->Button6Click();
    EXPECT_TRUE(Application->Minimized());
    EXPECT_TRUE(Form2->TextTrayIcon1->IconVisible());
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "99%");
    EXPECT_FALSE(Form1->Visible()) << "the address window is hidden for good";
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form2->Visible());

    // A click on the icon restores: the progress window, never the address
    // window; the icon stays.
    emit Form2->TextTrayIcon1->clicked();
    EXPECT_FALSE(Application->Minimized());
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_TRUE(Form2->TextTrayIcon1->IconVisible());

    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 100);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 7);
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "7%");
}

TEST_F(MinimizeToTray, ClickWhileNotMinimizedChangesNothing) {
    Form2->Show();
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

} // namespace
