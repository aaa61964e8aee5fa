// What the progress window shows while the transfer runs: the work handler's
// caption, lines, bar and tray text, and the messages it lets run.

#include "downloading/figures.h"
#include "support/program_windows.h"

#include <QMetaObject>

namespace {

const QString kAddress = "http://127.0.0.1:8080/files/archive.zip";

class TransferProgress : public ProgressWindowTest {
  protected:
    void SetUp() override {
        ProgressWindowTest::SetUp();
        RewindProgressWindow();
        ASSERT_EQ(Form1->DirectoryListBox1->Directory().toStdString(), directory().path());
        PrepareDownload(kAddress);
    }
    static std::string targetPath() { return directory() / "archive.zip"; }
};

TEST_F(TransferProgress, BeforeTheFirstWorkEventTheWindowWaits) {
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 4096);
    EXPECT_EQ(Form2->Caption(), "Initializing download... Please wait...");
    EXPECT_EQ(Form2->Label4->text(), "");
    EXPECT_EQ(Form2->Label5->text(), "");
    EXPECT_FALSE(Form2->TextTrayIcon1->IconVisible());
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "99%");
    EXPECT_EQ(Form2->ProgressBar1->Max(), 4096);
    EXPECT_EQ(Form2->ProgressBar1->Position(), 0);
}

TEST_F(TransferProgress, WorkEventShowsTheFiguresTheLinesAndTheTrayText) {
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 2097152);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 524288);
    EXPECT_EQ(Form2->ProgressBar1->Position(), 524288);
    EXPECT_EQ(Form2->Caption(), "[25%] 512kB of 2048kB");
    EXPECT_EQ(Form2->Label4->text(), kAddress);
    // The target path joins with "/" and reads the address afresh.
    EXPECT_EQ(Form2->Label5->text(), QString::fromStdString(targetPath()));
    EXPECT_TRUE(Form2->TextTrayIcon1->IconVisible());
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "25%");

    Form1->Edit1->setText("http://127.0.0.1:8080/other.iso");
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 1048576);
    EXPECT_EQ(Form2->Label5->text(), QString::fromStdString(directory() / "other.iso"));
    EXPECT_EQ(Form2->Caption(), "[50%] 1024kB of 2048kB");
}

TEST_F(TransferProgress, CountAboveTheMaximumShowsAsTheMaximum) {
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 3000);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 5000);
    EXPECT_EQ(Form2->ProgressBar1->Position(), 3000);
    EXPECT_EQ(Form2->Caption(), "[100%] 2kB of 2kB");
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "100%");
}

// Regression: past 2 GiB the counts wrapped; a 5 GiB body must read exactly
// in the caption, the tray and the bar, and fill the bar at its end.
TEST_F(TransferProgress, FiguresPastTwoAndFourGibibytesAreExact) {
    constexpr int64_t kFiveGiB = int64_t{5} << 30;
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, kFiveGiB);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, (int64_t{9} << 30) / 2);
    EXPECT_EQ(Form2->Caption(), "[90%] 4718592kB of 5242880kB");
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "90%");
    EXPECT_EQ(Form2->ProgressBar1->Position(), (int64_t{9} << 30) / 2);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, kFiveGiB);
    EXPECT_EQ(Form2->Caption(), "[100%] 5242880kB of 5242880kB");
    EXPECT_EQ(Form2->ProgressBar1->value(), Form2->ProgressBar1->maximum()) << "the bar is full";
}

// While a broken connection waits, the line above the bar says so and when
// it tries again; caption and bar keep what arrived; the line comes back
// with the bytes.
TEST_F(TransferProgress, LostConnectionShowsOnTheDownloadingLine) {
    TIdHTTP* http = Form2->IdHTTP1.get();
    Form2->IdHTTP1WorkBegin(http, wmRead, 2097152);
    Form2->IdHTTP1Work(http, wmRead, 524288);
    EXPECT_EQ(Form2->Label3->text(), "Downloading...");
    http->OnRetry(http, 4);
    EXPECT_EQ(Form2->Label3->text(), "Connection lost. Trying again in 4 s...");
    EXPECT_GE(Form2->Label3->width(), Form2->Label3->sizeHint().width()) << "the line is not cut";
    http->OnRetry(http, 0);
    EXPECT_EQ(Form2->Label3->text(), "Connection lost. Trying again now...");
    EXPECT_EQ(Form2->Caption(), "[25%] 512kB of 2048kB");
    EXPECT_EQ(Form2->ProgressBar1->Position(), 524288);
    http->OnRetryEnd(http);
    EXPECT_EQ(Form2->Label3->text(), "Downloading...");
}

TEST_F(TransferProgress, UnknownLengthCountsWhatArrived) {
    // Regression: read back from the bar, the caption said "[0%] 0kB of 0kB"
    // for the whole transfer while megabytes arrived.
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 0);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 12 << 20);
    EXPECT_EQ(Form2->ProgressBar1->Position(), 0);
    EXPECT_EQ(Form2->ProgressBar1->Max(), 0);
    EXPECT_EQ(Form2->Caption(), "[12M] 12288kB of 0kB");
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "12M");
}

TEST_F(TransferProgress, ClicksWaitingInTheQueueRunInsideTheWorkHandler) {
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 1000);
    QMetaObject::invokeMethod(Form2->Button6, &QPushButton::click, Qt::QueuedConnection);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 10);
    EXPECT_TRUE(Application->Minimized()) << "Minimize ran in the middle of the get";
    Form2->TextTrayIcon1Click();
    EXPECT_FALSE(Application->Minimized());
}

TEST_F(TransferProgress, OpenDirectoryOpensWhatTheToLineShows) {
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 0);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 100);
    m_shell.calls.clear();
    // During the get, and so between the end event and the get's return,
    // the line holds the target path: the downloaded file opens.
    Form2->Button3Click();
    // Once the get has returned, the OK action puts the directory alone on
    // the line, and the same button opens the directory.
    Form2->Label5->setText(QString::fromStdString(directory().path()));
    Form2->Button3Click();
    EXPECT_EQ(m_shell.calls,
              (std::vector<ShellCall>{{QByteArray::fromStdString(targetPath()), false},
                                      {QByteArray::fromStdString(directory().path()), false}}));
}

TEST_F(TransferProgress, OpenFileOpensTheTargetPathBuiltAfresh) {
    Form2->Label5->setText("/somewhere/else");
    m_shell.calls.clear();
    Form2->Button2Click();
    EXPECT_EQ(m_shell.calls,
              (std::vector<ShellCall>{{QByteArray::fromStdString(targetPath()), false}}));
}

} // namespace
