// What the progress window shows while the transfer runs: the work handler's
// caption, lines, bar and tray text, and the messages it lets run.

#include "downloading/figures.h"
#include "support/program_windows.h"

#include <QMetaObject>

#include <chrono>
#include <thread>

namespace {

const QString kAddress = "http://127.0.0.1:8080/files/archive.zip";

class TransferProgress : public ProgressWindowTest {
  protected:
    void SetUp() override {
        ProgressWindowTest::SetUp();
        RewindProgressWindow();
        ASSERT_EQ(Form1->DirectoryListBox1->Directory().toStdString(), directory().path());
        PrepareDownload(kAddress);
        // The work events are paced by a clock the test steps.
        Form2->WorkClock = [this] { return m_now; };
    }
    void TearDown() override {
        Form2->WorkClock = [] { return PaceRule::Clock::now(); };
        ProgressWindowTest::TearDown();
    }
    static std::string targetPath() { return directory() / "archive.zip"; }
    // The next work event comes a display frame after the last.
    void nextFrame() { m_now += PaceRule::kFrame; }
    // Processes messages until the caption is `caption`, for at most a
    // second of real time: a held event is shown by a timer.
    static bool captionBecomes(const QString& caption) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (Form2->Caption() != caption && std::chrono::steady_clock::now() < deadline) {
            Application->ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Form2->Caption() == caption;
    }

    PaceRule::Clock::time_point m_now = PaceRule::Clock::now();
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
    nextFrame();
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
    nextFrame();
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
    // What a screen reader was told last.
    const auto told = [] {
        const auto* announcer = Form2->findChild<QWidget*>(QStringLiteral("Announcer"));
        return announcer ? announcer->accessibleName() : QString();
    };
    http->OnRetry(http, 4);
    EXPECT_EQ(Form2->Label3->text(), "Connection lost. Trying again in 4 s...");
    EXPECT_GE(Form2->Label3->width(), Form2->Label3->sizeHint().width()) << "the line is not cut";
    EXPECT_EQ(told(), "Connection lost. Trying again in 4 s...");
    http->OnRetry(http, 0);
    EXPECT_EQ(Form2->Label3->text(), "Connection lost. Trying again now...");
    EXPECT_EQ(told(), "Connection lost. Trying again in 4 s...") << "told once, not every second";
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

TEST_F(TransferProgress, EventsWithinAFrameAreHeldAndTheEndShowsTheLast) {
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 1000);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 100);
    m_now += std::chrono::milliseconds(1);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 200);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 300);
    EXPECT_EQ(Form2->Caption(), "[10%] 0kB of 0kB") << "the first event of the period is shown";
    EXPECT_EQ(Form2->ProgressBar1->Position(), 100);
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "10%");

    // A body that did not arrive whole is not saved, but the window ends on
    // the last count all the same.
    Form2->BodyArrivedWhole = [] { return false; };
    Form2->IdHTTP1WorkEnd(Form2->IdHTTP1.get(), wmRead);
    Form2->BodyArrivedWhole = [] { return Form2->IdHTTP1->BodyComplete(); };
    EXPECT_EQ(Form2->Caption(), "[30%] 0kB of 0kB");
    EXPECT_EQ(Form2->ProgressBar1->Position(), 300);
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "30%");
}

TEST_F(TransferProgress, AHeldEventIsShownWhenItsFrameComesWithoutAnotherEvent) {
    // A server that stalls after a burst: the screen must not keep the
    // figures of the first block of it.
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 4096);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 1024);
    m_now += std::chrono::milliseconds(2);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 2048);
    EXPECT_EQ(Form2->Caption(), "[25%] 1kB of 4kB");
    EXPECT_TRUE(captionBecomes("[50%] 2kB of 4kB"));
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "50%");
    EXPECT_EQ(Form2->ProgressBar1->Position(), 2048);
}

TEST_F(TransferProgress, NothingThatHasNotChangedIsSetAgain) {
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 1 << 30);
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 10);
    int captions = 0;
    const QMetaObject::Connection counting =
        QObject::connect(Form2, &QWidget::windowTitleChanged, [&] { ++captions; });
    const int pictures = Form2->TextTrayIcon1->PicturesSent();
    // A frame later, a count with the same kilobytes and percentage.
    nextFrame();
    Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, 1000);
    QObject::disconnect(counting);
    EXPECT_EQ(captions, 0);
    EXPECT_EQ(Form2->TextTrayIcon1->PicturesSent(), pictures);
    // The controls' own rule: the same text is not set again.
    EXPECT_FALSE(Form2->SetCaption(Form2->Caption()));
    EXPECT_FALSE(Form2->Label4->SetText(kAddress));
    EXPECT_FALSE(Form2->Label5->SetPath(QByteArray::fromStdString(targetPath())));
    EXPECT_FALSE(Form2->TextTrayIcon1->SetText("0%"));
    EXPECT_TRUE(Form2->TextTrayIcon1->SetText("1%"));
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
