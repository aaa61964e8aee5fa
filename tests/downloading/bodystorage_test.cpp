// The file a body is received into: every byte or nothing, never a name
// before the body is whole, and never at the expense of the file that was
// there. Each case runs on every road the storage can take, on the disk and
// on tmpfs.

#include "downloading/bodystorage.h"

#include "core/exception.h"
#include "support/file_bytes.h"
#include "support/resource_limits.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// The client's largest block.
constexpr int32_t kBlock = 32768;

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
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
        AttachBodyStorage(*stream, path, {}, abilities());
        if (declared)
            stream->Reserve(static_cast<int32_t>(body.size()));
        for (std::size_t stored = 0; stored < body.size();) {
            const auto block =
                static_cast<int32_t>(std::min<std::size_t>(kBlock, body.size() - stored));
            std::memcpy(stream->PrepareWrite(block), body.data() + stored,
                        static_cast<std::size_t>(block));
            stream->CommitWrite(block);
            const std::size_t before = stored;
            stored += static_cast<std::size_t>(block);
            if (midway && before < body.size() / 2 && stored >= body.size() / 2)
                midway();
        }
        stream->SetSize(stream->Position());
        return stream;
    }

    // The whole road; the failure text, or "" when the file was saved.
    std::string save(const std::string& path, const std::string& body, bool declared = true) {
        try {
            auto stream = receive(path, body, declared);
            SaveDownload(stream.get(), path);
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
    SaveDownload(stream.get(), *this / "body.bin");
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
    AttachBodyStorage(*stream, target, {}, abilities());
    // A reservation longer than the body that came is cut away.
    stream->Reserve(100000);
    stream->Write("short", 5);
    EXPECT_EQ(ReadFileBytes(target), std::string(5000, 'x'));
    SaveDownload(stream.get(), target, [] {});
    EXPECT_EQ(ReadFileBytes(target), "short");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(m_directory.entries(), std::set<std::string>{"file.txt"});
}

TEST_P(Storage, AbandonedOrDiscardedBodyLeavesNothingBehind) {
    WriteFileBytes(*this / "kept", "old");
    {
        auto kept = receive(*this / "kept", pattern(3 * kBlock));
        auto other = receive(*this / "new", pattern(kBlock), false);
        StorageOf(*other)->Discard();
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
    };
    for (const Refusal& refusal : refusals) {
        TMemoryStream stream;
        try {
            AttachBodyStorage(stream, refusal.path, {}, abilities());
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
        EXPECT_FALSE(SaveDownload(stream.get(), *this / name, {}, [] { return true; })) << name;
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
        EXPECT_EQ(message, declared ? "Cannot save \"" + FullPathName(*this / "target") +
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
        AttachBodyStorage(stream, *this / "target", {}, abilities());
        try {
            stream.Reserve(kLength);
        } catch (const Exception& failure) {
            message = failure.Message();
        }
    }
    const std::string saving = "Cannot save \"" + FullPathName(*this / "target") + "\": ";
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
    AttachBodyStorage(stream, *this / "seen", {}, abilities());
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
    AttachBodyStorage(stream, *this / "limit", {}, abilities());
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
    AttachBodyStorage(stream, directory / "huge");
    const long before = statusKiB("RssAnon") + statusKiB("RssFile") + statusKiB("RssShmem");
    stream.Reserve(std::numeric_limits<int32_t>::max());
    const long after = statusKiB("RssAnon") + statusKiB("RssFile") + statusKiB("RssShmem");
    EXPECT_LT(after - before, 16 << 10) << "KiB resident after reserving 2 GiB";
    EXPECT_EQ(stream.Capacity(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(directory.entries(), std::set<std::string>{});
}

} // namespace
