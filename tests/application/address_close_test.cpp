// Close asks the application to end: the flag is set once the quit request
// is taken from the queue. A process of its own, since the request cannot
// be taken back.

#include "application/address_windows.h"

namespace {

TEST_F(AddressWindowTest, CloseRequestsTermination) {
    if (Application->Terminated())
        GTEST_SKIP() << "runs once per process: the application's terminated flag is never cleared";
    Form1->Show();
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    EXPECT_FALSE(Application->Terminated()); // the handler ran on to its end
    Application->ProcessMessages();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_TRUE(m_failures.texts.empty());
}

} // namespace
