// Cancel: it asks for the end of the run, and a cancelled body is never
// saved.

#include "support/file_bytes.h"
#include "support/program_windows.h"

namespace {

class Cancel : public ProgressWindowTest {};

TEST_F(Cancel, CancelledTransferLeavesTheFileThatWasThereByteIdentical) {
    // The quit request stays taken for the rest of the process: a repeat in
    // the same process (--gtest_repeat) has nothing left to check.
    if (Application->Terminated())
        GTEST_SKIP() << "runs once per process: the application's terminated flag is never cleared";
    ASSERT_EQ(Form1->DirectoryListBox1->Directory().toStdString(), directory().path());
    PrepareDownload("http://127.0.0.1/report.pdf");
    const std::string previous = "%PDF-1.4 the report as it was";
    WriteFileBytes(directory() / "report.pdf", previous);
    Form2->BodyArrivedWhole = [] { return true; };

    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 0);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 32768);
    Form2->Button1Click();
    // Even a client that calls the body whole after the disconnect: the
    // user stopped it, so it is not the file.
    Form2->IdHTTP1WorkEnd(Form2->IdHTTP1.get(), wmRead);

    EXPECT_EQ(ReadFileBytes(directory() / "report.pdf"), previous);
    EXPECT_EQ(directory().entries(), std::set<std::string>{"report.pdf"});
    EXPECT_TRUE(Form2->Button1->isEnabled());
    EXPECT_FALSE(Form2->GroupBox1->isEnabled());
    EXPECT_EQ(Form2->size(), QSize(386, 193));
    // The quit request is only taken at the next processing of messages.
    EXPECT_FALSE(Application->Terminated());
    Application->ProcessMessages();
    EXPECT_TRUE(Application->Terminated());
}

} // namespace
