// The file a body is received into: every byte or nothing, never a name
// before the body is whole, and never at the expense of the file that was
// there. Each case runs on every road the storage can take, on the disk and
// on tmpfs.

#include "downloading/bodystorage.h"
#include "received_body.h"

#include "core/exception.h"
#include "support/file_bytes.h"
#include "support/permission_bits.h"
#include "support/resource_limits.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>

#include <climits>
#include <csignal>

#include <linux/magic.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The client's largest block.
constexpr int32_t kBlock = 32768;

std::string pattern(std::size_t size) {
    return PatternBytes(size);
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::string cannotCreate(const std::string& fullPath, int error) {
    return "Cannot create file \"" + fullPath + "\". " + std::strerror(error);
}

// A user that is neither this process's nor any directory's here.
constexpr uid_t kOtherUser = 12345;

// An extended attribute's value, or "(none)".
std::string attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

// An access list as the kernel stores it: the owner rw-, a named user rw-,
// the owning group r--, the mask rw-, others nothing. The mode's group bits
// show the mask: rw-.
std::string accessList() {
    constexpr uint32_t kNone = static_cast<uint32_t>(ACL_UNDEFINED_ID);
    struct Entry {
        uint16_t tag;
        uint16_t permissions;
        uint32_t id;
    };
    const Entry entries[] = {
        {ACL_USER_OBJ, 6, kNone}, {ACL_USER, 6, kOtherUser}, {ACL_GROUP_OBJ, 4, kNone},
        {ACL_MASK, 6, kNone},     {ACL_OTHER, 0, kNone},
    };
    std::string bytes(sizeof(posix_acl_xattr_header), '\0');
    const posix_acl_xattr_header header{POSIX_ACL_XATTR_VERSION};
    std::memcpy(bytes.data(), &header, sizeof header);
    for (const Entry& entry : entries) {
        const posix_acl_xattr_entry stored{entry.tag, entry.permissions, entry.id};
        bytes.append(reinterpret_cast<const char*>(&stored), sizeof stored);
    }
    return bytes;
}

struct Road {
    const char* name;
    BodyStorage::Abilities abilities;
};

const Road kRoads[] = {
    {"Unnamed", {true, true}},
    {"UnnamedWithoutReservation", {true, false}},
    {"HiddenName", {false, true}},
    {"HiddenNameWithoutReservation", {false, false}},
};

struct FileSystem {
    const char* name;
    const char* parent;
};

const FileSystem kFileSystems[] = {{"Disk", "/tmp"}, {"Tmpfs", "/dev/shm"}};

using Param = std::tuple<Road, FileSystem>;

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

void PrintTo(const FileSystem& fileSystem, std::ostream* out) {
    *out << fileSystem.name;
}

class Storage : public testing::TestWithParam<Param> {
  protected:
    Storage() : m_directory(std::get<FileSystem>(GetParam()).parent) {}

    BodyStorage::Abilities abilities() const { return std::get<Road>(GetParam()).abilities; }
    bool hidden() const { return !abilities().unnamedFiles; }
    std::string operator/(const std::string& name) const { return m_directory / name; }

    // A body arriving as the client delivers it: the declared length
    // reserved, then block after block written in place, the stream cut to
    // what came. `midway` runs once half of it is stored.
    std::unique_ptr<TMemoryStream> receive(const std::string& path, const std::string& body,
                                           bool declared = true,
                                           const std::function<void()>& midway = {}) {
        auto stream = std::make_unique<TMemoryStream>();
        attachBodyStorage(*stream, path, {}, abilities());
        if (declared)
            stream->Reserve(static_cast<int32_t>(body.size()));
        ReceiveInBlocks(*stream, body, midway);
        stream->SetSize(stream->Position());
        return stream;
    }

    // The whole road; the failure text, or "" when the file was saved.
    std::string save(const std::string& path, const std::string& body, bool declared = true) {
        try {
            auto stream = receive(path, body, declared);
            saveDownload(stream.get(), path);
        } catch (const Exception& failure) {
            return failure.Message();
        }
        return "";
    }

    TemporaryDirectory m_directory;
};

TEST_P(Storage, NewFileIsNamedOnlyWhenWholeAndHoldsEveryByte) {
    // Several blocks, a last one cut short, and bytes of every value.
    const std::string body = pattern(20 * kBlock + 17);
    std::set<std::string> whileArriving;
    auto stream =
        receive(*this / "body.bin", body, true, [&] { whileArriving = m_directory.entries(); });
    if (hidden())
        EXPECT_EQ(whileArriving.size(), 1u) << "one hidden name stands in";
    else
        EXPECT_EQ(whileArriving, std::set<std::string>{}) << "nothing has a name";
    EXPECT_EQ(stream->Size(), static_cast<int32_t>(body.size()));
    saveDownload(stream.get(), *this / "body.bin");
    EXPECT_EQ(ReadFileBytes(*this / "body.bin"), body);
    EXPECT_EQ(modeOf(*this / "body.bin"), 0666 & ~currentUmask());
    EXPECT_EQ(m_directory.entries(), std::set<std::string>{"body.bin"});
    // The stream stays readable after the save.
    EXPECT_EQ(std::string(stream->Memory(), body.size()), body);
}

TEST_P(Storage, ReplacesAFileWholeAndKeepsItsPermissionBits) {
    const std::string target = *this / "file.txt";
    WriteFileBytes(target, std::string(5000, 'x'));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    auto stream = std::make_unique<TMemoryStream>();
    attachBodyStorage(*stream, target, {}, abilities());
    // A reservation longer than the body that came is cut away.
    stream->Reserve(100000);
    stream->Write("short", 5);
    EXPECT_EQ(ReadFileBytes(target), std::string(5000, 'x'));
    saveDownload(stream.get(), target, [] {});
    EXPECT_EQ(ReadFileBytes(target), "short");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(m_directory.entries(), std::set<std::string>{"file.txt"});
}

// Regression: a replaced file lost its access list (the owning group went
// from r-- to rw-, the named user lost access) and its user attributes.
TEST_P(Storage, ReplacingAFileKeepsItsAttributesAndAccessList) {
    const std::string target = *this / "shared.txt";
    WriteFileBytes(target, "old");
    const std::string list = accessList();
    if (::setxattr(target.c_str(), "user.origin", "the user's note", 15, 0) != 0 ||
        ::setxattr(target.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no extended attributes or access lists: "
                     << std::strerror(errno);
    const mode_t mode = modeOf(target);
    ASSERT_EQ(mode & 070, 060u) << "the group bits show the mask";
    EXPECT_EQ(save(target, "new"), "");
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(attribute(target, "user.origin"), "the user's note");
    EXPECT_EQ(attribute(target, "system.posix_acl_access"), list);
    EXPECT_EQ(modeOf(target), mode);
    EXPECT_EQ(m_directory.entries(), std::set<std::string>{"shared.txt"});
}

TEST_P(Storage, AbandonedOrDiscardedBodyLeavesNothingBehind) {
    WriteFileBytes(*this / "kept", "old");
    {
        auto kept = receive(*this / "kept", pattern(3 * kBlock));
        auto other = receive(*this / "new", pattern(kBlock), false);
        storageOf(*other)->Discard();
        EXPECT_EQ(m_directory.entries().size(), hidden() ? 2u : 1u);
        // The bytes of a discarded body stay readable.
        EXPECT_EQ(std::string(other->Memory(), kBlock), pattern(kBlock));
    }
    EXPECT_EQ(ReadFileBytes(*this / "kept"), "old");
    EXPECT_EQ(m_directory.entries(), std::set<std::string>{"kept"});
}

TEST_P(Storage, EmptyBodyGivesEmptyFile) {
    WriteFileBytes(*this / "was-full", "old contents");
    EXPECT_EQ(save(*this / "was-full", ""), "");
    EXPECT_EQ(save(*this / "new", "", false), "");
    EXPECT_EQ(ReadFileBytes(*this / "was-full"), "");
    EXPECT_TRUE(std::filesystem::is_regular_file(*this / "new"));
    EXPECT_EQ(std::filesystem::file_size(*this / "new"), 0u);
}

TEST_P(Storage, SymbolicLinkIsFollowedAndStays) {
    std::filesystem::create_directory(*this / "real");
    WriteFileBytes(*this / "real/file", "old");
    std::filesystem::create_symlink(*this / "real/file", *this / "link");
    EXPECT_EQ(save(*this / "link", "new"), "");
    EXPECT_TRUE(std::filesystem::is_symlink(*this / "link"));
    EXPECT_EQ(ReadFileBytes(*this / "real/file"), "new");
    EXPECT_EQ(std::filesystem::directory_iterator(*this / "real")->path().filename(), "file");
}

// Regression: the link was resolved in user space, so another user's link
// in a sticky directory such as /tmp sent the save onto a file of the
// user's own elsewhere, whatever fs.protected_symlinks said.
TEST_P(Storage, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
    struct LinkCase {
        const char* name;
        mode_t directoryMode;
        uid_t directoryOwner; // kOtherUser, or this process's user (0 here)
        uid_t linkOwner;
        bool dangling;
        bool followed;
    };
    const uid_t user = ::geteuid();
    const LinkCase cases[] = {
        {"another user's link in a sticky open directory", 01777, user, kOtherUser, false, false},
        {"another user's link leading nowhere there", 01777, user, kOtherUser, true, false},
        {"the user's own link there", 01777, user, user, false, true},
        {"the directory owner's link there", 01777, kOtherUser, kOtherUser, false, true},
        {"another user's link in an open directory without the sticky bit", 0777, user, kOtherUser,
         false, true},
    };
    std::filesystem::create_directory(*this / "real");
    for (const LinkCase& link : cases) {
        const std::string directory = *this / "shared";
        std::filesystem::create_directory(directory);
        WriteFileBytes(*this / "real/file", "old");
        const std::string path = directory + "/link";
        std::filesystem::create_symlink(link.dangling ? *this / "real/none" : *this / "real/file",
                                        path);
        if (::lchown(path.c_str(), link.linkOwner, link.linkOwner) != 0 ||
            ::chown(directory.c_str(), link.directoryOwner, link.directoryOwner) != 0)
            GTEST_SKIP() << "links of another user need root here: " << std::strerror(errno);
        ASSERT_EQ(::chmod(directory.c_str(), link.directoryMode), 0);
        const std::string message = save(path, "new");
        if (link.followed) {
            EXPECT_EQ(message, "") << link.name;
            EXPECT_EQ(ReadFileBytes(*this / "real/file"), "new") << link.name;
        } else {
            EXPECT_EQ(message, cannotCreate(path, EACCES)) << link.name;
            EXPECT_EQ(ReadFileBytes(*this / "real/file"), "old") << link.name;
        }
        EXPECT_TRUE(std::filesystem::is_symlink(path)) << link.name;
        EXPECT_EQ(std::filesystem::remove_all(directory), 2u) << link.name << ": nothing left";
        EXPECT_EQ(m_directory.entries(), (std::set<std::string>{"real"})) << link.name;
    }
}

// What happens to the target while the body arrives, and what the save then
// does: the start's checks hold for whatever is there at the end.
struct Meanwhile {
    const char* name;
    // What is at the target at the start ("" nothing), and its mode.
    const char* before;
    mode_t beforeMode;
    std::function<void(const std::string& target)> change;
    // 0: saved; else the reason in the failure text.
    int error;
    // The mode of what is there afterwards.
    mode_t afterMode;
};

void replaceWithFile(const std::string& target, const char* bytes, mode_t mode) {
    std::filesystem::remove(target);
    WriteFileBytes(target, bytes);
    ::chmod(target.c_str(), mode);
}

// Regression: a read-only file that appeared while the body arrived was
// replaced (the check ran only at the start), as was a file made read-only
// meanwhile.
TEST_P(Storage, WhatChangedAtTheTargetMeanwhileGetsTheStartsChecks) {
    const Meanwhile cases[] = {
        {"another user's read-only file appears", "", 0,
         [](const std::string& target) {
             replaceWithFile(target, "theirs", 0400);
             if (::chown(target.c_str(), kOtherUser, kOtherUser) != 0) {
             } // without root: a read-only file of the user's own
         },
         EACCES, 0400},
        {"the file is made read-only", "old", 0644,
         [](const std::string& target) { ::chmod(target.c_str(), 0444); }, EACCES, 0444},
        {"a directory appears", "", 0,
         [](const std::string& target) { std::filesystem::create_directory(target); }, EISDIR,
         0755},
        {"a pipe takes the file's place", "old", 0644,
         [](const std::string& target) {
             std::filesystem::remove(target);
             ::mkfifo(target.c_str(), 0644);
         },
         EEXIST, 0644},
        {"another file takes the name: its mode is kept", "old", 0640,
         [](const std::string& target) { replaceWithFile(target, "other", 0604); }, 0, 0604},
        {"the file goes: the body takes the name", "old", 0640,
         [](const std::string& target) { std::filesystem::remove(target); }, 0, 0640},
    };
    const mode_t mask = ::umask(022);
    for (const Meanwhile& meanwhile : cases) {
        const std::string target = *this / "target";
        if (*meanwhile.before != '\0')
            replaceWithFile(target, meanwhile.before, meanwhile.beforeMode);
        std::string message;
        std::string there;
        {
            auto stream = receive(target, "the new body", true, {});
            meanwhile.change(target);
            there = std::filesystem::is_regular_file(target) ? ReadFileBytes(target) : "";
            // The permission bits count for root too.
            const PermissionBitsApply bits;
            ASSERT_TRUE(bits.Active());
            try {
                saveDownload(stream.get(), target);
            } catch (const Exception& failure) {
                message = failure.Message();
            }
        }
        if (meanwhile.error == 0) {
            EXPECT_EQ(message, "") << meanwhile.name;
            EXPECT_EQ(ReadFileBytes(target), "the new body") << meanwhile.name;
        } else {
            EXPECT_EQ(message, cannotCreate(target, meanwhile.error)) << meanwhile.name;
            if (std::filesystem::is_regular_file(target)) {
                EXPECT_EQ(ReadFileBytes(target), there) << meanwhile.name << ": left alone";
            }
        }
        EXPECT_EQ(modeOf(target) & 0777, meanwhile.afterMode) << meanwhile.name;
        EXPECT_EQ(m_directory.entries(), std::set<std::string>{"target"}) << meanwhile.name;
        std::filesystem::remove_all(target);
    }
    ::umask(mask);
}

TEST_P(Storage, TheLongestNameTheFileSystemTakesIsSaved) {
    const std::string longest = *this / std::string(NAME_MAX, 'n');
    EXPECT_EQ(save(longest, "x"), "");
    EXPECT_EQ(ReadFileBytes(longest), "x");
}

TEST_P(Storage, RefusesWhatCannotBeCreatedBeforeAnyByteAndLeavesItAlone) {
    std::filesystem::create_directory(*this / "sub");
    WriteFileBytes(*this / "sub/inside", "kept");
    ASSERT_EQ(::mkfifo((*this / "pipe").c_str(), 0600), 0);
    const std::set<std::string> before = m_directory.entries();

    struct Refusal {
        const char* name;
        std::string path;
        std::string message;
    };
    const Refusal refusals[] = {
        {"a name that is a directory", *this / "sub", cannotCreate(*this / "sub", EISDIR)},
        {"an empty name: the directory itself", *this / "",
         cannotCreate(m_directory.path() + "/", EISDIR)},
        {"a directory that does not exist", *this / "missing/file",
         cannotCreate(*this / "missing/file", ENOENT)},
        {"a pipe, which is no file to replace", *this / "pipe",
         cannotCreate(*this / "pipe", EEXIST)},
        {"the full path named, dots folded", *this / "sub/../sub/./",
         cannotCreate(*this / "sub/", EISDIR)},
        // Regression: such a name failed only at the end, after the whole body.
        {"a name longer than the file system takes", *this / std::string(NAME_MAX + 1, 'n'),
         cannotCreate(*this / std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG)},
    };
    for (const Refusal& refusal : refusals) {
        TMemoryStream stream;
        try {
            attachBodyStorage(stream, refusal.path, {}, abilities());
            ADD_FAILURE() << refusal.name << ": no failure";
        } catch (const Exception& failure) {
            EXPECT_EQ(failure.Message(), refusal.message) << refusal.name;
        }
        EXPECT_EQ(m_directory.entries(), before) << refusal.name;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(*this / "pipe"));
    EXPECT_EQ(ReadFileBytes(*this / "sub/inside"), "kept");
}

TEST_P(Storage, RelativePathIsNamedInFull) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_directory.path());
    EXPECT_EQ(save("missing/../missing/f", "x"), cannotCreate(*this / "missing/f", ENOENT));
    std::filesystem::current_path(previous);
}

// A Cancel run by the pump while the body was being put in place replaced the file there.
TEST_P(Storage, BodyGivenUpBeforeItTakesThePlaceLeavesTheDirectoryAsItWas) {
    WriteFileBytes(*this / "there", "old");
    for (const std::string name : {"there", "new"}) {
        auto stream = receive(*this / name, pattern(3 * kBlock));
        EXPECT_FALSE(saveDownload(stream.get(), *this / name, {}, [] { return true; })) << name;
        EXPECT_EQ(ReadFileBytes(*this / "there"), "old") << name;
        EXPECT_EQ(m_directory.entries(), std::set<std::string>{"there"}) << name;
    }
}

// A body larger than the file size limit fails at the reservation when its
// length is declared, saying so, and while it grows otherwise; either way
// the file that was there stays byte-identical.
TEST_P(Storage, WriteErrorLeavesTheFileThatWasThereByteIdentical) {
    const std::string previous = pattern(3000);
    WriteFileBytes(*this / "target", previous);
    for (const bool declared : {true, false}) {
        std::string message;
        {
            FileSizeLimit limit(64 << 10);
            message = save(*this / "target", pattern(1 << 20), declared);
        }
        EXPECT_EQ(message, declared ? "Cannot save \"" + fullPathName(*this / "target") +
                                          "\": its 1048576 bytes are more than this program "
                                          "may write (the file size limit is 65536 bytes)."
                                    : "Stream write error")
            << (declared ? "declared" : "undeclared");
        EXPECT_EQ(ReadFileBytes(*this / "target"), previous);
        EXPECT_EQ(m_directory.entries(), std::set<std::string>{"target"});
    }
}

// A body the place cannot hold fails at its reservation, before any byte
// comes, saying why: on ext4 a file of 20 TiB passes the largest file (as a
// 5 GiB one does on a FAT volume), on tmpfs it passes the free room. Where
// nothing can be reserved only the size limit of a file system is found.
TEST_P(Storage, BodyThePlaceCannotHoldFailsAtItsReservation) {
    constexpr int64_t kLength = int64_t{20} << 40;
    const bool disk = std::string(std::get<FileSystem>(GetParam()).name) == "Disk";
    struct statfs place {};
    ASSERT_EQ(::statfs(m_directory.path().c_str(), &place), 0);
    if (disk && place.f_type != EXT4_SUPER_MAGIC)
        GTEST_SKIP() << "the largest file is known here for ext4 alone";
    WriteFileBytes(*this / "target", "the user's own file");
    std::string message;
    {
        TMemoryStream stream;
        attachBodyStorage(stream, *this / "target", {}, abilities());
        try {
            stream.Reserve(kLength);
        } catch (const Exception& failure) {
            message = failure.Message();
        }
    }
    const std::string saving = "Cannot save \"" + fullPathName(*this / "target") + "\": ";
    std::string expected;
    if (disk)
        expected = saving + "its 21990232555520 bytes are more than the file system there can "
                            "hold in one file.";
    else if (abilities().reservation)
        expected = saving + "the disk does not have room for its 21990232555520 bytes.";
    EXPECT_EQ(message, expected);
    EXPECT_EQ(ReadFileBytes(*this / "target"), "the user's own file");
    EXPECT_EQ(m_directory.entries(), std::set<std::string>{"target"});
}

TEST_P(Storage, MemoryShowsTheFileAsItGrowsAndReadsFromThePosition) {
    TMemoryStream stream;
    attachBodyStorage(stream, *this / "seen", {}, abilities());
    EXPECT_EQ(stream.Memory(), nullptr);
    stream.Write("hello", 5);
    EXPECT_EQ(std::string(stream.Memory(), 5), "hello");
    stream.SetPosition(7);
    stream.Write("!", 1);
    EXPECT_EQ(std::string(stream.Memory(), 8), std::string("hello\0\0!", 8));
    stream.SetPosition(1);
    char bytes[10] = {};
    EXPECT_EQ(stream.Read(bytes, 10), 7);
    EXPECT_EQ(std::string(bytes, 4), "ello");
    stream.SetSize(2);
    EXPECT_EQ(std::string(stream.Memory(), 2), "he");
    EXPECT_EQ(stream.Position(), 2);
}

TEST_P(Storage, TheSizeLimitsAndTextsOfTheStreamStay) {
    TMemoryStream stream;
    attachBodyStorage(stream, *this / "limit", {}, abilities());
    stream.SetPosition(std::numeric_limits<int64_t>::max() - 1);
    for (const auto& write : std::initializer_list<std::function<void()>>{
             [&] { stream.Write("ab", 2); }, [&] { stream.PrepareWrite(2); }}) {
        try {
            write();
            ADD_FAILURE() << "no failure";
        } catch (const Exception& failure) {
            EXPECT_EQ(failure.Message(), "Out of memory while expanding memory stream");
        }
    }
    EXPECT_EQ(stream.Size(), 0);
}

std::string paramName(const testing::TestParamInfo<Param>& info) {
    return std::string(std::get<Road>(info.param).name) + "_On" +
           std::get<FileSystem>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Roads, Storage,
                         testing::Combine(testing::ValuesIn(kRoads),
                                          testing::ValuesIn(kFileSystems)),
                         paramName);

// Regression: only the program's main ignored SIGXFSZ, so any other user of
// the storage was ended by a write past a file size limit (ulimit -f).
TEST(StorageUnderAFileSizeLimit, AWritePastItFailsInsteadOfEndingTheProcess) {
    TemporaryDirectory directory;
    const std::string target = directory / "large";
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 64 << 10;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                TMemoryStream stream;
                attachBodyStorage(stream, target);
                const std::string body(1 << 20, 'b');
                stream.Write(body.data(), static_cast<int32_t>(body.size()));
                saveDownload(&stream, target);
            } catch (const Exception& failure) {
                std::_Exit(failure.Message() == "Stream write error" ? 0 : 1);
            }
            std::_Exit(2);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(directory.entries(), std::set<std::string>{});
}

// What this process holds in memory, from /proc/self/status, in KiB.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

TEST(StorageOnTheDisk, AHugeReservationIsDiskNotMemory) {
    TemporaryDirectory directory;
    TMemoryStream stream;
    attachBodyStorage(stream, directory / "huge");
    const long before = statusKiB("RssAnon") + statusKiB("RssFile") + statusKiB("RssShmem");
    stream.Reserve(std::numeric_limits<int32_t>::max());
    const long after = statusKiB("RssAnon") + statusKiB("RssFile") + statusKiB("RssShmem");
    EXPECT_LT(after - before, 16 << 10) << "KiB resident after reserving 2 GiB";
    EXPECT_EQ(stream.Capacity(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(directory.entries(), std::set<std::string>{});
}

} // namespace
