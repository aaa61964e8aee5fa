// The end of the transfer: the save, the finished panel, and what a failed
// save or a body cut short leave behind, through the whole road from OK on.

#include "core/exception.h"
#include "support/file_bytes.h"
#include "support/permission_bits.h"
#include "support/program_windows.h"
#include "support/resource_limits.h"
#include "support/script_server.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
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

class TransferEnd : public ProgressWindowTest {
  protected:
    void SetUp() override {
        ProgressWindowTest::SetUp();
        ASSERT_EQ(Form1->DirectoryListBox1->Directory().toStdString(), directory().path());
        // Each case starts from a window that has not finished yet, and with
        // no body of an earlier case holding its file open: OK lets that go
        // only after it has made the new file, which would then find a
        // descriptor free when none should be.
        RewindProgressWindow();
        Form1->DownloadStream.reset();
        Form2->BodyArrivedWhole = [this] { return m_bodyWhole; };
    }
    void TearDown() override {
        Form2->BodyArrivedWhole = [] { return Form2->IdHTTP1->BodyComplete(); };
    }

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
    WriteFileBytes(directory() / "empty.txt", "what was there");
    endEvent();
    EXPECT_TRUE(m_failures.texts.empty());
    EXPECT_EQ(ReadFileBytes(directory() / "empty.txt"), "");
    expectFinished();
}

TEST_F(TransferEnd, BodyCutShortIsNeitherSavedNorFinished) {
    // Regression: the part of a body that arrived was written over the file
    // and shown as a finished download.
    PrepareDownload("http://127.0.0.1/cut.bin");
    WriteFileBytes(directory() / "cut.bin", "the whole previous file");
    m_bodyWhole = false;
    endEvent();
    EXPECT_TRUE(m_failures.texts.empty());
    EXPECT_EQ(ReadFileBytes(directory() / "cut.bin"), "the whole previous file");
    expectNotFinished();
}

TEST_F(TransferEnd, EndWhileMinimizedSavesAndBringsNothingForward) {
    PrepareDownload("http://127.0.0.1/quiet.txt");
    Form2->Button6Click();
    ASSERT_TRUE(Application->Minimized());
    endEvent();
    EXPECT_TRUE(std::filesystem::exists(directory() / "quiet.txt"));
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
    m_shell.calls.clear();
    Form2->Button2Click();
    Form2->Button4Click();
    EXPECT_EQ(m_shell.calls,
              (std::vector<ShellCall>{{QByteArray::fromStdString(directory() / "done.txt"), false},
                                      {QFile::encodeName(Application->ExeName()), true}}));
    Application->ProcessMessages();
    EXPECT_TRUE(Application->Terminated());
}

// What makes the save fail, and when.
enum class Fault {
    ReadOnlyDirectory, // the target directory may not be written (at OK)
    ReadOnlyFile,      // the file at the target path may not be written (at OK)
    DirectoryInTheWay, // the target name is a directory (at OK)
    NoFileName,        // the address ends in "/": the target is the directory (at OK)
    NameTooLong,       // the file name is longer than the file system takes (at OK)
    NoMoreFiles,       // the process may open no more files (at OK)
    SizeLimit,         // files may not pass 64 KiB (EFBIG), as on a full disk
    DiskFull,          // a file system of 1 MiB (ENOSPC)
    LinkRefused,       // the directory turns read-only while the body arrives
    RenameRefused,     // a directory takes the target's place while the body arrives
};

// What stands at the target path before the download.
enum class Before { Nothing, File, Directory };

// Where the target directory lies.
enum class Medium { Disk, Tmpfs };

struct FailingSaveCase {
    const char* name;
    Fault fault;
    Before before;
    std::string fileName;
    // Whether the server declares the body's length, which is then
    // reserved at once; otherwise the file grows with the body.
    bool declared;
    // The reason the file cannot be created or named, or 0 when the bytes
    // cannot be stored.
    int createError;
};

// The road the body takes: unnamed, or, where a file system has neither
// unnamed files nor reservations, under a hidden name.
enum class Road { Unnamed, Hidden };

using FailingSaveParam = std::tuple<FailingSaveCase, Medium, Road>;

void PrintTo(const FailingSaveCase& failing, std::ostream* out) {
    *out << failing.name;
}

void PrintTo(Medium medium, std::ostream* out) {
    *out << (medium == Medium::Disk ? "on the disk" : "on tmpfs");
}

void PrintTo(Road road, std::ostream* out) {
    *out << (road == Road::Unnamed ? "unnamed" : "under a hidden name");
}

std::string caseName(const testing::TestParamInfo<FailingSaveParam>& info) {
    const auto& [failing, medium, road] = info.param;
    return std::string(failing.name) + (medium == Medium::Disk ? "_OnTheDisk" : "_OnTmpfs") +
           (road == Road::Unnamed ? "" : "_Hidden");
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

// The names in a directory, read through a listing opened beforehand: it
// can be read again when no more files may be opened.
class Names {
  public:
    explicit Names(const std::string& directory) : m_listing(::opendir(directory.c_str())) {}
    ~Names() {
        if (m_listing)
            ::closedir(m_listing);
    }
    Names(const Names&) = delete;
    Names& operator=(const Names&) = delete;

    std::vector<std::string> Now() const {
        std::vector<std::string> names;
        if (!m_listing)
            return {"(the directory cannot be listed)"};
        ::rewinddir(m_listing);
        while (const dirent* entry = ::readdir(m_listing)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    DIR* m_listing;
};

// The target directory of one case, fresh, entered by the directory list;
// on tmpfs, or for the full disk, a file system of its own is mounted there.
// The list goes back to the scratch directory before anything is unmounted.
class TargetDirectory {
  public:
    TargetDirectory(const std::string& path, Medium medium, bool small) : m_path(path) {
        std::filesystem::create_directory(path);
        if (medium == Medium::Tmpfs || small) {
            if (!kOwnMountNamespace) {
                m_unusable = "no file system of its own without root (no mount namespace of its "
                             "own); the file size limit cases stand in for a full disk";
                return;
            }
            const std::string options = small ? "size=1m,mode=0755" : "size=64m,mode=0755";
            if (::mount("quarrow-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                        options.c_str()) != 0) {
                m_unusable = std::string("cannot mount tmpfs: ") + std::strerror(errno);
                return;
            }
            m_mounted = true;
        }
        Form1->DirectoryListBox1->SetDirectory(QByteArray::fromStdString(path));
    }
    ~TargetDirectory() {
        try {
            Form1->DirectoryListBox1->SetDirectory(
                QByteArray::fromStdString(ProgramWindows::get().directory().path()));
        } catch (const Exception& failure) {
            ADD_FAILURE() << "cannot go back to the scratch directory: " << failure.Message();
        }
        if (m_mounted && ::umount2(m_path.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "cannot unmount " << m_path << ": " << std::strerror(errno);
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TargetDirectory(const TargetDirectory&) = delete;
    TargetDirectory& operator=(const TargetDirectory&) = delete;

    const std::string& path() const { return m_path; }
    // Why the case cannot run here; empty when it can.
    const std::string& Unusable() const { return m_unusable; }

  private:
    std::string m_path;
    std::string m_unusable;
    bool m_mounted = false;
};

// A directory made read-only, with its permission bits made to count for
// root too; both undone at the end.
class ReadOnlyDirectory {
  public:
    explicit ReadOnlyDirectory(const std::string& directory) : m_directory(directory) {
        m_readOnly = ::chmod(directory.c_str(), 0555) == 0;
        m_active = m_readOnly && m_bits.Active();
    }
    ~ReadOnlyDirectory() {
        if (m_readOnly)
            ::chmod(m_directory.c_str(), 0755);
    }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;
    bool Active() const { return m_active; }

  private:
    std::string m_directory;
    bool m_readOnly = false;
    bool m_active = false;
    // Declared last: the bits stop counting before the mode is set back.
    PermissionBitsApply m_bits;
};

// The fault that binds from OK on: permission bits made to count for root,
// or a lowered limit. The faults met at the end come midway (Midway); the
// others lie in what the target directory holds or in its file system.
class Injection {
  public:
    Injection(Fault fault, const std::string& directory) {
        switch (fault) {
        case Fault::ReadOnlyDirectory:
            m_directory.emplace(directory);
            m_active = m_directory->Active();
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
        case Fault::NameTooLong:
        case Fault::DiskFull:
        case Fault::LinkRefused:
        case Fault::RenameRefused:
            break;
        }
    }
    Injection(const Injection&) = delete;
    Injection& operator=(const Injection&) = delete;

    bool Active() const { return m_active; }

  private:
    bool m_active = true;
    std::optional<ReadOnlyDirectory> m_directory;
    std::optional<PermissionBitsApply> m_bits;
    std::optional<NoMoreFiles> m_noMoreFiles;
    std::optional<FileSizeLimit> m_fileSizeLimit;
};

class FailingSave : public TransferEnd, public testing::WithParamInterface<FailingSaveParam> {
  protected:
    // Larger than the file size limit and than the small file system.
    static constexpr std::size_t kBodySize = (2 << 20) + 5;

    void TearDown() override {
        Form2->IdHTTP1->Tuning.onReceived = {};
        Form1->BodyStorageAbilities = {};
        TransferEnd::TearDown();
    }

    std::vector<std::string> failureTexts() const {
        std::vector<std::string> texts;
        for (const QString& text : m_failures.texts)
            texts.push_back(text.toStdString());
        return texts;
    }
};

// A failed save says why in the failure box, never shows a name for the
// body, keeps what stood at the target path (bytes and mode) and does not
// finish the window. A file that cannot be made fails OK before any request.
TEST_P(FailingSave, TellsWhyAndLeavesTheDirectoryAsItWas) {
    const auto& [failing, medium, road] = GetParam();
    if (road == Road::Hidden)
        Form1->BodyStorageAbilities = {.unnamedFiles = false, .reservation = false};
    m_bodyWhole = true;
    Form2->BodyArrivedWhole = [] { return Form2->IdHTTP1->BodyComplete(); };
#ifdef QUARROW_SANITIZE
    // The sanitizer runtime opens descriptors of its own while it checks a
    // call, and with none left it reports a fault that is not there.
    if (failing.fault == Fault::NoMoreFiles)
        GTEST_SKIP() << "the sanitizer runtime needs free file descriptors";
#endif
    TargetDirectory place(directory() / caseName({GetParam(), 0}), medium,
                          failing.fault == Fault::DiskFull);
    if (!place.Unusable().empty())
        GTEST_SKIP() << place.Unusable();
    const std::string target = place.path() + "/" + failing.fileName;
    if (failing.before == Before::File) {
        WriteFileBytes(target, std::string(100 << 10, 'p') + "the user's own file");
        ASSERT_EQ(::chmod(target.c_str(), failing.fault == Fault::ReadOnlyFile ? 0444 : 0640), 0);
    } else if (failing.before == Before::Directory) {
        std::filesystem::create_directory(target);
        WriteFileBytes(target + "/inside", "kept");
        ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
    }
    const std::string body(kBodySize, 'b');
    const std::string head =
        failing.declared
            ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
            : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    ScriptServer server({{script::request(), script::send(head + body), script::close()}});
    Form1->Edit1->setText(
        QString::fromStdString("http://" + server.hostValue() + "/files/" + failing.fileName));

    // Midway through the body: what the directory shows, and the fault
    // that the end meets.
    const Names names(place.path());
    std::optional<std::vector<std::string>> namesMidway;
    std::optional<ReadOnlyDirectory> readOnlyMidway;
    auto before = listing(place.path());
    Form2->IdHTTP1->Tuning.onReceived = [&](int64_t received) {
        if (namesMidway || received < static_cast<int64_t>(body.size() / 2))
            return;
        namesMidway = names.Now();
        if (failing.fault == Fault::LinkRefused)
            readOnlyMidway.emplace(place.path());
        if (failing.fault == Fault::RenameRefused) {
            std::filesystem::remove(target);
            std::filesystem::create_directory(target);
            before = listing(place.path());
            // A hidden name standing in for the body is no part of it.
            std::erase_if(before,
                          [](const auto& entry) { return entry.first.starts_with(".quarrow-"); });
        }
    };
    const std::vector<std::string> namesBefore = names.Now();
    std::vector<std::string> requests;
    {
        Injection fault(failing.fault, place.path());
        if (!fault.Active())
            GTEST_SKIP() << "permission bits cannot be made to apply to this process";
        Application->Dispatch([] { Form1->Button1Click(); });
        if (readOnlyMidway && !readOnlyMidway->Active())
            GTEST_SKIP() << "permission bits cannot be made to apply to this process";
        readOnlyMidway.reset();
        requests = server.finish();
    }

    // A declared length that cannot be held is refused at its reservation,
    // saying why; a disk that fills only shows while the body grows where
    // nothing can be reserved.
    const std::string saving = "Cannot save \"" + target + "\": ";
    const std::string length = std::to_string(kBodySize) + " bytes";
    std::string expected = failing.createError == 0 ? "Stream write error."
                                                    : "Cannot create file \"" + target + "\". " +
                                                          std::strerror(failing.createError) + ".";
    if (failing.declared && failing.fault == Fault::SizeLimit)
        expected = saving + "its " + length +
                   " are more than this program may write (the file size limit is 65536 bytes).";
    if (failing.declared && failing.fault == Fault::DiskFull && road == Road::Unnamed)
        expected = saving + "the disk does not have room for its " + length + ".";
    EXPECT_EQ(failureTexts(), std::vector<std::string>{expected});
    EXPECT_EQ(listing(place.path()), before);
    if (namesMidway && road == Road::Unnamed) {
        EXPECT_EQ(*namesMidway, namesBefore) << "the body has no name while it arrives";
    }
    if (namesMidway && road == Road::Hidden) {
        EXPECT_EQ(namesMidway->size(), namesBefore.size() + 1) << "a hidden name stands in";
    }
    const bool refusedAtOk = failing.createError != 0 && failing.fault != Fault::LinkRefused &&
                             failing.fault != Fault::RenameRefused;
    if (refusedAtOk) {
        EXPECT_EQ(requests, std::vector<std::string>{}) << "OK fails before any request";
    }
    expectNotFinished();
}

const FailingSaveCase kFailingSaves[] = {
    {"ReadOnlyDirectory", Fault::ReadOnlyDirectory, Before::File, "kept.bin", true, EACCES},
    // Regression: root without its DAC capabilities replaced a read-only file,
    // as access() asked with the permitted ones.
    {"ReadOnlyFile", Fault::ReadOnlyFile, Before::File, "kept.bin", true, EACCES},
    {"DirectoryInTheWay", Fault::DirectoryInTheWay, Before::Directory, "sub", true, EISDIR},
    {"NoFileName", Fault::NoFileName, Before::Nothing, "", true, EISDIR},
    // Regression: it failed only when the whole body had come.
    {"NameTooLong", Fault::NameTooLong, Before::Nothing, std::string(NAME_MAX + 1, 'n'), true,
     ENAMETOOLONG},
    {"NoMoreFiles", Fault::NoMoreFiles, Before::File, "kept.bin", true, EMFILE},
    {"FileSizeLimitAtReservation", Fault::SizeLimit, Before::File, "kept.bin", true, 0},
    {"FileSizeLimitWhileGrowing", Fault::SizeLimit, Before::Nothing, "new.bin", false, 0},
    {"DiskFullAtReservation", Fault::DiskFull, Before::File, "kept.bin", true, 0},
    {"DiskFullWhileGrowingOverAFile", Fault::DiskFull, Before::File, "kept.bin", false, 0},
    {"DiskFullWhileGrowing", Fault::DiskFull, Before::Nothing, "new.bin", false, 0},
    {"LinkRefused", Fault::LinkRefused, Before::Nothing, "new.bin", true, EACCES},
    {"LinkBesideAFileRefused", Fault::LinkRefused, Before::File, "kept.bin", false, EACCES},
    {"RenameRefused", Fault::RenameRefused, Before::File, "kept.bin", true, EISDIR},
};

// Every case on both media and both roads, but a directory turning read-only
// on the hidden road: nothing may remove the hidden name from it then, which
// is why the unnamed road exists.
std::vector<FailingSaveParam> failingSaves() {
    std::vector<FailingSaveParam> cases;
    for (const FailingSaveCase& failing : kFailingSaves)
        for (const Medium medium : {Medium::Disk, Medium::Tmpfs})
            for (const Road road : {Road::Unnamed, Road::Hidden})
                if (road == Road::Unnamed || failing.fault != Fault::LinkRefused)
                    cases.emplace_back(failing, medium, road);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Disks, FailingSave, testing::ValuesIn(failingSaves()), caseName);

} // namespace
