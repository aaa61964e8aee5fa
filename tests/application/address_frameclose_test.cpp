// Closing the address window through its frame (the close box, Alt+F4, the
// window manager's close request) ends the application: it is the main
// window. A process of its own, since the request cannot be taken back.

#include "application/address_windows.h"

namespace {

TEST_F(AddressWindowTest, TheWindowManagersCloseEndsTheApplication) {
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    // The close request as the window manager sends it.
    EXPECT_FALSE(Form1->close()) << "the close rule decides, not Qt";
    Application->ProcessMessages();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_TRUE(Form1->Visible()) << "ended, not hidden";
    EXPECT_TRUE(m_failures.texts.empty());
}

} // namespace
