// The end of the transfer: the save, the finished panel, and what a failed
// save or a body cut short leave behind.

#include "support/permission_bits.h"
#include "window_environment.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TransferEnd : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        WindowEnvironment::Get();
        Form2->Show();
    }
    void SetUp() override {
        ASSERT_EQ(Form1->DirectoryListBox1->Directory().toStdString(), env().Directory());
        // Each case starts from a window that has not finished yet.
        Form2->Button1->setEnabled(true);
        Form2->GroupBox1->setEnabled(false);
        Form2->SetClientSize(TForm2::kClientWidth, TForm2::kClientHeight);
        Form2->Animate1->SetActive(true);
        Form2->BodyArrivedWhole = [this] { return m_bodyWhole; };
        env().Failures.clear();
    }
    void TearDown() override {
        Form2->BodyArrivedWhole = [] { return Form2->IdHTTP1->BodyComplete(); };
    }
    static WindowEnvironment& env() { return WindowEnvironment::Get(); }

    // The end event, reaching the failure box the way it does through the
    // get and the OK action.
    void endEvent() {
        Application->Dispatch([] { Form2->IdHTTP1WorkEnd(Form2->IdHTTP1.get(), wmRead); });
    }
    void expectFinished() {
        EXPECT_EQ(Form2->size(), QSize(386, 251));
        EXPECT_TRUE(Form2->GroupBox1->isEnabled());
        EXPECT_FALSE(Form2->Button1->isEnabled());
        EXPECT_FALSE(Form2->Animate1->Active());
        EXPECT_EQ(Form2->Animate1->Frame(), 1);
        EXPECT_EQ(Form2->GroupBox1->geometry().bottom(), 240) << "the whole panel in view";
    }
    void expectNotFinished() {
        EXPECT_EQ(Form2->size(), QSize(386, 193));
        EXPECT_FALSE(Form2->GroupBox1->isEnabled());
        EXPECT_TRUE(Form2->Button1->isEnabled());
        EXPECT_TRUE(Form2->Animate1->Active());
    }

    bool m_bodyWhole = true;
};

TEST_F(TransferEnd, EmptyBodyGivesAnEmptyFileAndTheFinishedWindow) {
    PrepareDownload("http://127.0.0.1/empty.txt");
    WriteFileBytes(env() / "empty.txt", "what was there");
    endEvent();
    EXPECT_TRUE(env().Failures.empty());
    EXPECT_EQ(ReadFileBytes(env() / "empty.txt"), "");
    expectFinished();
}

TEST_F(TransferEnd, BodyCutShortIsNeitherSavedNorFinished) {
    // Regression: the part of a body that arrived was written over the file
    // and shown as a finished download.
    PrepareDownload("http://127.0.0.1/cut.bin");
    WriteFileBytes(env() / "cut.bin", "the whole previous file");
    m_bodyWhole = false;
    endEvent();
    EXPECT_TRUE(env().Failures.empty());
    EXPECT_EQ(ReadFileBytes(env() / "cut.bin"), "the whole previous file");
    expectNotFinished();
}

TEST_F(TransferEnd, TargetThatCannotBeCreatedLeavesTheWindowWaiting) {
    // An address ending in "/" names no file: the target is the directory.
    PrepareDownload("http://127.0.0.1/dir/");
    const auto before = env().Scratch().Entries();
    endEvent();
    ASSERT_EQ(env().Failures.size(), 1u);
    EXPECT_EQ(env().Failures[0],
              QString::fromStdString("Cannot create file \"" + env().Directory() + "/\". " +
                                     std::strerror(EISDIR) + "."));
    EXPECT_EQ(env().Scratch().Entries(), before);
    expectNotFinished();
}

// Takes the write permission from a directory and makes it count for this
// thread, root included, so no new file can be made there; gives both back
// at the end. (Starving the process of file descriptors would do it too,
// but the sanitizer runtimes need descriptors of their own while it lasts.)
class NoNewFilesIn {
  public:
    explicit NoNewFilesIn(const std::string& directory) : m_directory(directory) {
        struct stat status {};
        if (::stat(directory.c_str(), &status) != 0)
            return;
        m_mode = status.st_mode & 07777;
        m_changed = ::chmod(directory.c_str(), 0555) == 0;
    }
    ~NoNewFilesIn() {
        if (m_changed)
            ::chmod(m_directory.c_str(), m_mode);
    }
    NoNewFilesIn(const NoNewFilesIn&) = delete;
    NoNewFilesIn& operator=(const NoNewFilesIn&) = delete;

    // Whether a new file is refused there now, tried with a file of our own.
    bool Refused() const {
        if (!m_changed || !m_bits.Active())
            return false;
        const std::string probe = m_directory + "/.probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == EACCES;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

  private:
    std::string m_directory;
    mode_t m_mode = 0;
    bool m_changed = false;
    PermissionBitsApply m_bits;
};

TEST_F(TransferEnd, FailedSaveLeavesTheFileThatWasThereByteIdentical) {
    PrepareDownload("http://127.0.0.1/kept.dat");
    const std::string previous("\x00\x01previous\xff", 11);
    WriteFileBytes(env() / "kept.dat", previous);
    const auto before = env().Scratch().Entries();
    {
        NoNewFilesIn limit(env().Directory());
        if (!limit.Refused())
            GTEST_SKIP() << "this process cannot be kept from making files in its directory";
        endEvent();
    }
    ASSERT_EQ(env().Failures.size(), 1u);
    EXPECT_EQ(env().Failures[0],
              QString::fromStdString("Cannot create file \"" + (env() / "kept.dat") + "\". " +
                                     std::strerror(EACCES) + "."));
    EXPECT_EQ(ReadFileBytes(env() / "kept.dat"), previous);
    EXPECT_EQ(env().Scratch().Entries(), before);
    expectNotFinished();
}

TEST_F(TransferEnd, EndWhileMinimizedSavesAndBringsNothingForward) {
    PrepareDownload("http://127.0.0.1/quiet.txt");
    Form2->Button6Click();
    ASSERT_TRUE(Application->Minimized());
    endEvent();
    EXPECT_TRUE(std::filesystem::exists(env() / "quiet.txt"));
    expectFinished();
    EXPECT_TRUE(Application->Minimized());
    EXPECT_FALSE(Form2->isVisible()) << "the finished window waits for the restore";
    EXPECT_TRUE(Form2->Visible());
    Form2->TextTrayIcon1Click();
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form1->isVisible());
}

TEST_F(TransferEnd, PanelButtonsEndTheRunOrOpenWhatWasSaved) {
    PrepareDownload("http://127.0.0.1/done.txt");
    endEvent();
    env().ShellCalls.clear();
    Form2->Button2Click();
    Form2->Button4Click();
    EXPECT_EQ(env().ShellCalls,
              (std::vector<ShellCall>{{QString::fromStdString(env() / "done.txt"), false},
                                      {Application->ExeName(), true}}));
    Application->ProcessMessages();
    EXPECT_TRUE(Application->Terminated());
}

} // namespace
