// The end of the transfer: the save, the finished panel, and what a failed
// save or a body cut short leave behind.

#include "platform/exception.h"
#include "resource_limits.h"
#include "support/permission_bits.h"
#include "transfer/tuning.h"
#include "window_environment.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// Unsharing the mounts needs root and a process of one thread, so it happens
// here, before main starts any: a file system that a test mounts then goes
// with the process however it ends, and none is seen outside it.
const bool kOwnMountNamespace = ::unshare(CLONE_NEWNS) == 0 &&
                                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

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

TEST_F(TransferEnd, EndWhileMinimizedSavesAndBringsNothingForward) {
    PrepareDownload("http://127.0.0.1/quiet.txt");
    Form2->Button6Click();
    ASSERT_TRUE(Application->Minimized());
    endEvent();
    EXPECT_TRUE(std::filesystem::exists(env() / "quiet.txt"));
    expectFinished();
    EXPECT_TRUE(Application->Minimized());
    // In the notification area or in the taskbar, it stays off the screen.
    EXPECT_TRUE(!Form2->isVisible() || Form2->isMinimized())
        << "the finished window waits for the restore";
    EXPECT_TRUE(Form2->Visible());
    Form2->TextTrayIcon1Click();
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form2->isMinimized());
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

// What makes the save fail.
enum class Fault {
    ReadOnlyDirectory, // the target directory may not be written
    ReadOnlyFile,      // the file at the target path may not be written
    DirectoryInTheWay, // the target name is a directory
    NoFileName,        // the address ends in "/": the target is the directory
    NoMoreFiles,       // the process may open no more files
    SizeLimit,         // writes stop at 64 KiB (EFBIG), as on a full disk
    DiskFull,          // a file system of 1 MiB (ENOSPC)
};

// What stands at the target path before the download.
enum class Before { Nothing, File, Directory };

struct FailingSaveCase {
    const char* name;
    Fault fault;
    Before before;
    std::string fileName;
    // The reason the file cannot be created, or 0 when the bytes cannot be
    // written.
    int createError;
};

// The end handler saves what the buffer holds, or it goes on from what the
// work events wrote while the body arrived.
enum class Delivery { AtTheEnd, BlockByBlock };

using FailingSaveParam = std::tuple<FailingSaveCase, Delivery>;

void PrintTo(const FailingSaveCase& failing, std::ostream* out) {
    *out << failing.name;
}

void PrintTo(Delivery delivery, std::ostream* out) {
    *out << (delivery == Delivery::AtTheEnd ? "saved at the end" : "saved block by block");
}

std::string caseName(const testing::TestParamInfo<FailingSaveParam>& info) {
    const auto& [failing, delivery] = info.param;
    return std::string(failing.name) +
           (delivery == Delivery::AtTheEnd ? "_SavedAtTheEnd" : "_SavedBlockByBlock");
}

// Everything below a directory, to compare before and after: each path with
// its kind and permission bits, and for a file its size and a digest of its
// bytes. A temporary file left behind shows as a path of its own.
std::map<std::string, std::string> listing(const std::string& directory) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        std::ostringstream description;
        description << (S_ISDIR(status.st_mode) ? "directory" : "file") << " mode " << std::oct
                    << (status.st_mode & 07777) << std::dec;
        if (S_ISREG(status.st_mode)) {
            const std::string bytes = ReadFileBytes(entry.path());
            description << ", " << bytes.size() << " bytes, digest "
                        << std::hash<std::string_view>{}(bytes);
        }
        entries[std::filesystem::relative(entry.path(), directory).string()] = description.str();
    }
    return entries;
}

// The temporary files in a directory, read through a listing opened
// beforehand: it can be read again when no more files may be opened.
class TemporaryFiles {
  public:
    explicit TemporaryFiles(const std::string& directory)
        : m_listing(::opendir(directory.c_str())) {}
    ~TemporaryFiles() {
        if (m_listing)
            ::closedir(m_listing);
    }
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    std::vector<std::string> Now() const {
        std::vector<std::string> names;
        if (!m_listing)
            return {"(the directory cannot be listed)"};
        ::rewinddir(m_listing);
        while (const dirent* entry = ::readdir(m_listing)) {
            const std::string_view name = entry->d_name;
            if (name.starts_with(".quarrow-") && name.ends_with(".part"))
                names.emplace_back(name);
        }
        return names;
    }

  private:
    DIR* m_listing;
};

// The target directory of one case, fresh, entered by the directory list;
// for the full disk a small file system of its own is mounted there. The
// list goes back to the scratch directory before anything is unmounted.
class TargetDirectory {
  public:
    TargetDirectory(const std::string& path, bool smallFileSystem) : m_path(path) {
        std::filesystem::create_directory(path);
        if (smallFileSystem) {
            if (!kOwnMountNamespace) {
                m_unusable = "no small file system without root (no mount namespace of its own); "
                             "the file size limit cases stand in for a full disk";
                return;
            }
            if (::mount("quarrow-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                        "size=1m,mode=0755") != 0) {
                m_unusable =
                    std::string("cannot mount a small file system: ") + std::strerror(errno);
                return;
            }
            m_mounted = true;
        }
        Form1->DirectoryListBox1->SetDirectory(QByteArray::fromStdString(path));
    }
    ~TargetDirectory() {
        try {
            Form1->DirectoryListBox1->SetDirectory(
                QByteArray::fromStdString(WindowEnvironment::Get().Directory()));
        } catch (const Exception& failure) {
            ADD_FAILURE() << "cannot go back to the scratch directory: " << failure.Message();
        }
        if (m_mounted && ::umount2(m_path.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "cannot unmount " << m_path << ": " << std::strerror(errno);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TargetDirectory(const TargetDirectory&) = delete;
    TargetDirectory& operator=(const TargetDirectory&) = delete;

    const std::string& Path() const { return m_path; }
    // Why the case cannot run here; empty when it can.
    const std::string& Unusable() const { return m_unusable; }

  private:
    std::string m_path;
    std::string m_unusable;
    bool m_mounted = false;
};

// The fault that binds only while the body is delivered: permission bits
// made to count for root, or a lowered limit. The other faults lie in what
// the target directory holds or in the directory itself.
class Injection {
  public:
    Injection(Fault fault, const std::string& directory) : m_directory(directory) {
        switch (fault) {
        case Fault::ReadOnlyDirectory:
            m_readOnly = ::chmod(directory.c_str(), 0555) == 0;
            m_bits.emplace();
            m_active = m_readOnly && m_bits->Active();
            break;
        case Fault::ReadOnlyFile:
            m_bits.emplace();
            m_active = m_bits->Active();
            break;
        case Fault::NoMoreFiles:
            m_noMoreFiles.emplace();
            break;
        case Fault::SizeLimit:
            m_fileSizeLimit.emplace(64 << 10);
            break;
        case Fault::DirectoryInTheWay:
        case Fault::NoFileName:
        case Fault::DiskFull:
            break;
        }
    }
    ~Injection() {
        // Bits first: the directory's mode is ours to set back in any case.
        m_bits.reset();
        if (m_readOnly)
            ::chmod(m_directory.c_str(), 0755);
    }
    Injection(const Injection&) = delete;
    Injection& operator=(const Injection&) = delete;

    bool Active() const { return m_active; }

  private:
    std::string m_directory;
    bool m_readOnly = false;
    bool m_active = true;
    std::optional<PermissionBitsApply> m_bits;
    std::optional<NoMoreFiles> m_noMoreFiles;
    std::optional<FileSizeLimit> m_fileSizeLimit;
};

class FailingSave : public TransferEnd, public testing::WithParamInterface<FailingSaveParam> {
  protected:
    // Larger than the file size limit and than the small file system.
    static constexpr std::size_t kBodySize = (2 << 20) + 5;

    // The body arriving as the client delivers it: a begin event, then one
    // work event for every block stored in the buffer.
    static void arriveInBlocks(const std::string& body) {
        Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, static_cast<int32_t>(body.size()));
        for (std::size_t stored = 0; stored < body.size();) {
            const std::size_t block =
                std::min(static_cast<std::size_t>(kRecvBufferSize), body.size() - stored);
            Form1->DownloadStream->Write(body.data() + stored, static_cast<int32_t>(block));
            stored += block;
            Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, static_cast<int32_t>(stored));
        }
    }

    std::vector<std::string> failureTexts() const {
        std::vector<std::string> texts;
        for (const QString& text : env().Failures)
            texts.push_back(text.toStdString());
        return texts;
    }
};

// A failed save says why in the failure box, leaves no temporary file, keeps
// what stood at the target path (bytes and mode) and does not finish the
// window.
TEST_P(FailingSave, TellsWhyAndLeavesTheDirectoryAsItWas) {
    const auto& [failing, delivery] = GetParam();
#ifdef QUARROW_SANITIZE
    // The sanitizer runtime opens descriptors of its own while it checks a
    // call, and with none left it reports a fault that is not there.
    if (failing.fault == Fault::NoMoreFiles)
        GTEST_SKIP() << "the sanitizer runtime needs free file descriptors";
#endif
    TargetDirectory directory(env() / caseName({GetParam(), 0}), failing.fault == Fault::DiskFull);
    if (!directory.Unusable().empty())
        GTEST_SKIP() << directory.Unusable();
    const std::string target = directory.Path() + "/" + failing.fileName;
    if (failing.before == Before::File) {
        WriteFileBytes(target, std::string(100 << 10, 'p') + "the user's own file");
        ASSERT_EQ(::chmod(target.c_str(), failing.fault == Fault::ReadOnlyFile ? 0444 : 0640), 0);
    } else if (failing.before == Before::Directory) {
        std::filesystem::create_directory(target);
        WriteFileBytes(target + "/inside", "kept");
        ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
    }
    PrepareDownload(QString::fromStdString("http://127.0.0.1/files/" + failing.fileName));
    const std::string body(kBodySize, 'b');
    const auto before = listing(directory.Path());

    const TemporaryFiles temporaries(directory.Path());
    std::vector<std::string> leftWhileArriving;
    {
        Injection fault(failing.fault, directory.Path());
        if (!fault.Active())
            GTEST_SKIP() << "permission bits cannot be made to apply to this process";
        if (delivery == Delivery::BlockByBlock) {
            arriveInBlocks(body);
            leftWhileArriving = temporaries.Now();
        } else {
            Form1->DownloadStream->Write(body.data(), static_cast<int32_t>(body.size()));
        }
        endEvent();
    }

    const std::string expected =
        failing.createError == 0
            ? "Stream write error."
            : "Cannot create file \"" + target + "\". " + std::strerror(failing.createError) + ".";
    EXPECT_EQ(failureTexts(), std::vector<std::string>{expected});
    EXPECT_EQ(listing(directory.Path()), before);
    EXPECT_EQ(leftWhileArriving, std::vector<std::string>{})
        << "a block that failed gives its temporary file back at once";
    expectNotFinished();
}

const FailingSaveCase kFailingSaves[] = {
    {"ReadOnlyDirectory", Fault::ReadOnlyDirectory, Before::File, "kept.bin", EACCES},
    // Regression: root without its DAC capabilities replaced a read-only file,
    // as access() asked with the permitted ones.
    {"ReadOnlyFile", Fault::ReadOnlyFile, Before::File, "kept.bin", EACCES},
    {"DirectoryInTheWay", Fault::DirectoryInTheWay, Before::Directory, "sub", EISDIR},
    {"NoFileName", Fault::NoFileName, Before::Nothing, "", EISDIR},
    {"NoMoreFiles", Fault::NoMoreFiles, Before::File, "kept.bin", EMFILE},
    {"FileSizeLimitOverAFile", Fault::SizeLimit, Before::File, "kept.bin", 0},
    {"FileSizeLimitOnANewFile", Fault::SizeLimit, Before::Nothing, "new.bin", 0},
    {"DiskFullOverAFile", Fault::DiskFull, Before::File, "kept.bin", 0},
    {"DiskFullOnANewFile", Fault::DiskFull, Before::Nothing, "new.bin", 0},
};

INSTANTIATE_TEST_SUITE_P(Disks, FailingSave,
                         testing::Combine(testing::ValuesIn(kFailingSaves),
                                          testing::Values(Delivery::AtTheEnd,
                                                          Delivery::BlockByBlock)),
                         caseName);

} // namespace
