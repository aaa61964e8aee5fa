// A power cut right after the save. The save goes to a small ext4 file
// system in an image file; the moment it returns, the image is copied, as
// the disk would be found after a cut, and the copy is mounted (which
// replays its journal) and read. The body must be there whole under its
// name, on every road, with nothing beside it.
//
// Regression: a new name was linked without any sync, so a cut within the
// next seconds left a name for a file of the full length (reserved at once)
// that read as zeros, or no file at all.
//
// Mounting needs root and a mount namespace of the test's own, which goes
// with the process however it ends; elsewhere the rows skip and say why.
// (Before the mend a row could pass by luck: a sync() anywhere on the
// machine writes this file system too. After it, none can fail.)
//
// A failed sync, of the body or of its directory, is reported: strace makes
// the kernel's fsync fail for the writer process.

#include "downloading/bodystorage.h"
#include "received_body.h"

#include "core/exception.h"
#include "support/file_bytes.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Unsharing the mounts needs root and a process of one thread, so it happens
// here, before main starts any. Empty when it worked; else why not.
const std::string kNoMountNamespace = [] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string(std::strerror(errno));
    return std::string();
}();

// Room for the file system, its journal and two bodies.
constexpr const char* kImageSize = "64M";
// Several steps of write-back while the body arrives, and a tail.
constexpr std::size_t kBodySize = (9 << 20) + 17;

// Runs a command of e2fsprogs or util-linux, bounded in time; its output,
// or the reason it failed.
bool run(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen(("timeout -k 5 60 " + command + " 2>&1").c_str(), "r");
    if (!pipe) {
        output = std::strerror(errno);
        return false;
    }
    char bytes[512];
    while (std::fgets(bytes, sizeof bytes, pipe))
        output += bytes;
    return ::pclose(pipe) == 0;
}

// A mounted ext4 image, unmounted when it goes (its loop device then goes
// by itself).
class MountedImage {
  public:
    MountedImage(const std::string& image, const std::string& at, bool make) : m_at(at) {
        std::filesystem::create_directory(at);
        std::string output;
        if (make && (!run("truncate -s " + std::string(kImageSize) + " " + image, output) ||
                     !run("mkfs.ext4 -q -F " + image, output))) {
            m_failure = "cannot make an ext4 image: " + output;
            return;
        }
        // Journal commits far apart: nothing reaches the image by itself
        // while the test looks.
        if (!run("mount -o loop,commit=60 " + image + " " + at, output)) {
            m_failure = "cannot mount an ext4 image: " + output;
            return;
        }
        m_mounted = true;
    }
    ~MountedImage() {
        if (m_mounted && ::umount2(m_at.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "cannot unmount " << m_at << ": " << std::strerror(errno);
    }
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    // Why it is not mounted; empty when it is.
    const std::string& Failure() const { return m_failure; }

  private:
    std::string m_at;
    std::string m_failure;
    bool m_mounted = false;
};

// The road of the body to its file.
struct Road {
    const char* name;
    // Received into its own file with these abilities, or, when false,
    // into memory and copied into a new file at the save.
    bool ownFile;
    BodyStorage::Abilities abilities;
};

const Road kRoads[] = {
    {"Unnamed", true, {true, true}},     {"UnnamedWithoutReservation", true, {true, false}},
    {"HiddenName", true, {false, true}}, {"HiddenNameWithoutReservation", true, {false, false}},
    {"CopiedFromMemory", false, {}},
};

// What stands at the target before.
struct Before {
    const char* name;
    bool file;
};

const Before kBefores[] = {{"NewName", false}, {"OverAFile", true}};

using Param = std::tuple<Road, Before>;

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

void PrintTo(const Before& before, std::ostream* out) {
    *out << before.name;
}

std::string paramName(const testing::TestParamInfo<Param>& info) {
    return std::string(std::get<Road>(info.param).name) + "_" + std::get<Before>(info.param).name;
}

class PowerCut : public testing::TestWithParam<Param> {};

TEST_P(PowerCut, RightAfterTheSaveFindsTheWholeBodyUnderItsName) {
    const auto& [road, before] = GetParam();
    if (!kNoMountNamespace.empty())
        GTEST_SKIP() << "mounting a file system image needs root and a mount namespace of the "
                        "test's own: "
                     << kNoMountNamespace;
    TemporaryDirectory scratch;
    const std::string body = PatternBytes(kBodySize);
    {
        MountedImage disk(scratch / "disk.img", scratch / "disk", true);
        if (!disk.Failure().empty())
            GTEST_SKIP() << disk.Failure();
        const std::string target = scratch / "disk/body.bin";
        if (before.file) {
            // The old file is on the disk for sure before the download.
            WriteFileBytes(target, std::string(100 << 10, 'o'));
            const int old = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::syncfs(old), 0);
            ::close(old);
        }
        try {
            auto stream = std::make_unique<TMemoryStream>();
            if (road.ownFile) {
                attachBodyStorage(*stream, target, {}, road.abilities);
                stream->Reserve(static_cast<int32_t>(body.size()));
            }
            ReceiveInBlocks(*stream, body);
            ASSERT_TRUE(saveDownload(stream.get(), target));
            // The cut: the disk as it is at this moment.
            std::filesystem::copy_file(scratch / "disk.img", scratch / "cut.img");
        } catch (const Exception& failure) {
            FAIL() << "the save failed: " << failure.Message();
        }
    }
    MountedImage found(scratch / "cut.img", scratch / "found", false);
    ASSERT_EQ(found.Failure(), "") << "the copy cannot be read";
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch / "found"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"body.bin", "lost+found"}));
    const std::string bytes = ReadFileBytes(scratch / "found/body.bin");
    EXPECT_EQ(bytes.size(), body.size());
    EXPECT_TRUE(bytes == body) << "the file found after the cut is not the body (its first "
                               << "bytes: " << testing::PrintToString(bytes.substr(0, 16)) << ")";
}

INSTANTIATE_TEST_SUITE_P(Roads, PowerCut,
                         testing::Combine(testing::ValuesIn(kRoads), testing::ValuesIn(kBefores)),
                         paramName);

// Regression: a failed sync of the directory was ignored, and the save shown
// as finished although its name might not survive a cut.
TEST(FailedSync, IsReportedAndTheFileThereStaysWhenTheBodyWasNotNamed) {
    std::string output;
    if (!run("strace -qq -o /dev/null -e trace=none true", output))
        GTEST_SKIP() << "strace cannot trace here: " << output;
    struct Case {
        const char* name;
        int failingSync; // counted from the first fsync of the save
        bool named;      // whether the body has the name when the sync fails
    };
    const Case cases[] = {
        {"the body's sync fails", 1, false},
        {"the directory's sync fails", 2, true},
    };
    for (const Case& failing : cases) {
        for (const char* road : {"unnamed", "hidden"}) {
            TemporaryDirectory directory;
            WriteFileBytes(directory / "kept.bin", "the user's own file");
            // The sanitizer's leak check cannot trace a process under strace.
            run("env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=fsync "
                "-e inject=fsync:error=EIO:when=" +
                    std::to_string(failing.failingSync) + " " + STORAGE_WRITER + " " +
                    (directory / "kept.bin") + " 1000000 " + road + " save",
                output);
            EXPECT_NE(output.find("Stream write error"), std::string::npos)
                << failing.name << ", " << road << ": " << output;
            EXPECT_EQ(directory.entries(), std::set<std::string>{"kept.bin"})
                << failing.name << ", " << road;
            EXPECT_EQ(ReadFileBytes(directory / "kept.bin"),
                      failing.named ? std::string(1000000, 'k') : "the user's own file")
                << failing.name << ", " << road;
        }
    }
}

} // namespace
