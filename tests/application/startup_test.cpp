#include "application/Main.h"
#include "application/Unit3.h"
#include "application/appicon.h"
#include "application/startup.h"
#include "downloading/downloading.h"
#include "platform/application.h"

#include <gtest/gtest.h>

namespace {

TEST(StartUp, SetsTheTitleAndCreatesTheThreeWindowsHiddenInOrder) {
    // Start-up makes the windows of the process: a repeat in the same
    // process (--gtest_repeat) would make a second set.
    if (!Application->Forms().empty())
        GTEST_SKIP() << "runs once per process: start-up has made the windows already";
    StartUp(*Application);
    EXPECT_EQ(Application->Title(), QStringLiteral("Quarrow"));
    // The menu entry the package installs is quarrow.desktop: docks and
    // compositors match the windows to it by this name.
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("quarrow"));
    ASSERT_EQ(Application->Forms().size(), 3u);
    EXPECT_EQ(Application->Forms()[0], Form1);
    EXPECT_EQ(Application->Forms()[1], Form2);
    EXPECT_EQ(Application->Forms()[2], Form3);
    EXPECT_EQ(Application->MainForm(), Form1);
    for (TForm* form : Application->Forms()) {
        EXPECT_FALSE(form->Visible());
        EXPECT_FALSE(form->isVisible());
    }
    EXPECT_EQ(Form1->Caption(), QStringLiteral("Quarrow beta by Tillane"));
    EXPECT_EQ(Form1->size(), QSize(466, 329));
    EXPECT_EQ(Form2->Caption(), QStringLiteral("Initializing download... Please wait..."));
    EXPECT_EQ(Form2->size(), QSize(386, 193));
    EXPECT_EQ(Form3->Caption(), QStringLiteral("Quarrow beta release"));
    EXPECT_EQ(Form3->size(), QSize(298, 135));
    EXPECT_FALSE(Application->windowIcon().isNull());
}

TEST(ApplicationIcon, RedArrowIntoTheBottomRightCorner) {
    const QImage icon = ApplicationIconImage();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    // qRgb gives alpha 255, so isRed accepts only fully opaque red, while isClear looks at alpha
    // alone and ignores the colour beneath.
    const QRgb red = qRgb(255, 0, 0);
    auto isRed = [&](int x, int y) { return icon.pixel(x, y) == red; };
    auto isClear = [&](int x, int y) { return qAlpha(icon.pixel(x, y)) == 0; };

    // The diagonal from the top-left corner, and the two 8-pixel bands.
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(isRed(i, i)) << "diagonal at " << i;
    // Rows 24 and 31 are the first and last of the bottom band: 31 - 24 + 1 = 8 pixels.
    for (int x = 0; x < 32; ++x)
        EXPECT_TRUE(isRed(x, 24) && isRed(x, 31)) << "bottom band at column " << x;
    for (int y = 0; y < 32; ++y)
        EXPECT_TRUE(isRed(24, y) && isRed(31, y)) << "right band at row " << y;
    // Away from the bands it is transparent, and there is no other colour.
    EXPECT_TRUE(isClear(16, 0));
    EXPECT_TRUE(isClear(0, 16));
    EXPECT_TRUE(isClear(6, 18));
    // Covers all 32 x 32 = 1024 pixels, so a single half-transparent or blended edge pixel fails.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_TRUE(isRed(x, y) || isClear(x, y)) << x << "," << y;
}

} // namespace
