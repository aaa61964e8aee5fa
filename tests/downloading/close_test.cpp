// A close request reaching the progress window ends the run.

#include "support/program_windows.h"

namespace {

class CloseRequest : public ProgressWindowTest {
  protected:
    // Counts the window's handlers while passing each call on to them.
    void SetUp() override {
        ProgressWindowTest::SetUp();
        m_query = Form2->OnCloseQuery;
        m_close = Form2->OnClose;
        Form2->OnCloseQuery = [this](bool& canClose) {
            ++closeQueries;
            m_query(canClose);
        };
        Form2->OnClose = [this](TCloseAction& action) {
            ++closes;
            m_close(action);
            lastAction = action;
        };
    }
    void TearDown() override {
        Form2->OnCloseQuery = m_query;
        Form2->OnClose = m_close;
    }

    int closeQueries = 0;
    int closes = 0;
    TCloseAction lastAction{};

  private:
    decltype(Form2->OnCloseQuery) m_query;
    decltype(Form2->OnClose) m_close;
};

// Runs first, while nothing has asked for the end yet.
TEST_F(CloseRequest, LoggingOffAsksTheWindowAloneAndEndsTheRun) {
    // The desktop asks every window whether it may close; the progress
    // window's answer asks for the end, and no window is closed.
    Application->QueryEndSession();
    EXPECT_EQ(closeQueries, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(Form2->Visible());
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(CloseRequest, ClosingRunsBothHandlersAndHidesTheWindow) {
    // The close request as the window manager sends it.
    EXPECT_FALSE(Form2->close()) << "the close rule decides, not Qt";
    EXPECT_EQ(closeQueries, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(lastAction, caHide);
    EXPECT_FALSE(Form2->Visible());
}

} // namespace
