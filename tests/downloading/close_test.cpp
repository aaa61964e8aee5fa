// A close request reaching the progress window ends the run.

#include "window_environment.h"

namespace {

class CloseRequest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        WindowEnvironment::Get();
        Form2->Show();
    }
};

// Runs first, while nothing has asked for the end yet.
TEST_F(CloseRequest, LoggingOffAsksTheWindowAloneAndEndsTheRun) {
    // The desktop asks every window whether it may close; the progress
    // window's answer asks for the end, and no window is closed.
    int closeQueries = 0;
    int closes = 0;
    const auto query = Form2->OnCloseQuery;
    const auto close = Form2->OnClose;
    Form2->OnCloseQuery = [&](bool& canClose) {
        ++closeQueries;
        query(canClose);
    };
    Form2->OnClose = [&](TCloseAction&) { ++closes; };
    Application->QueryEndSession();
    Form2->OnCloseQuery = query;
    Form2->OnClose = close;
    EXPECT_EQ(closeQueries, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(Form2->Visible());
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(CloseRequest, ClosingRunsBothHandlersAndHidesTheWindow) {
    int closeQueries = 0;
    int closes = 0;
    const auto query = Form2->OnCloseQuery;
    const auto close = Form2->OnClose;
    Form2->OnCloseQuery = [&](bool& canClose) {
        ++closeQueries;
        query(canClose);
    };
    Form2->OnClose = [&](TCloseAction& action) {
        ++closes;
        close(action);
        EXPECT_EQ(action, caHide);
    };
    // The close request as the window manager sends it.
    EXPECT_FALSE(Form2->close()) << "the close rule decides, not Qt";
    Form2->OnCloseQuery = query;
    Form2->OnClose = close;
    EXPECT_EQ(closeQueries, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(Form2->Visible());
}

} // namespace
