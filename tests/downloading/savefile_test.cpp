// The save of a body: every byte or nothing, and never at the expense of the
// file that was there.

#include "downloading/savefile.h"

#include "platform/exception.h"
#include "resource_limits.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The low byte of (i * 7919) >> 3 depends on i * 7919 modulo 2048, and 7919 is odd, so the bytes
// repeat only after 2048 and each value comes up eight times in that run. It starts 0, 221, 187.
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

// The mask can be read here only by setting it, so it is put to 0 and restored at once. It belongs
// to the whole process: a file another thread made in between would escape it.
mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The failure text of a save, or "" when it succeeded.
std::string saveFailure(const std::string& path, const std::string& bytes) {
    try {
        SaveFile(path, bytes.data(), bytes.size());
    } catch (const Exception& failure) {
        return failure.Message();
    }
    return "";
}

std::string cannotCreate(const std::string& fullPath, int error) {
    return "Cannot create file \"" + fullPath + "\". " + std::strerror(error);
}

TEST(SaveFile, NewFileHoldsEveryByteWithTheDefaultMode) {
    ScratchDirectory directory;
    // Several write blocks, and bytes of every value, zero included.
    const std::string body = pattern((9 << 20) + 17);
    int pumps = 0;
    SaveFile(directory / "body.bin", body.data(), body.size(), [&] { ++pumps; });
    EXPECT_EQ(ReadFileBytes(directory / "body.bin"), body);
    EXPECT_EQ(modeOf(directory / "body.bin"), 0666 & ~currentUmask());
    // The callback has to run more than once in a long save; a lower bound leaves the block size
    // free to change.
    EXPECT_GE(pumps, 2);
    EXPECT_EQ(directory.Entries(), std::set<std::string>{"body.bin"});
}

TEST(SaveFile, ReplacesAFileWholeAndKeepsItsPermissionBits) {
    ScratchDirectory directory;
    const std::string target = directory / "file.txt";
    // Longer than what replaces it, 5000 bytes against 5, so an old tail left behind would show.
    WriteFileBytes(target, std::string(5000, 'x'));
    // Set by chmod, which the umask does not touch, to bits unlike the 0644 a new file gets under
    // a umask of 022.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    SaveFile(target, "short", 5);
    EXPECT_EQ(ReadFileBytes(target), "short");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(directory.Entries(), std::set<std::string>{"file.txt"});
}

TEST(BodyFile, AppendedPiecesReplaceTheTargetOnlyAtCommit) {
    ScratchDirectory directory;
    const std::string target = directory / "growing.bin";
    WriteFileBytes(target, "old");
    BodyFile file(target);
    file.Append("abc", 3);
    // An empty piece between two others is allowed and adds nothing: 3 + 0 + 3 gives the size 6.
    file.Append("", 0);
    file.Append("def", 3);
    EXPECT_EQ(file.Size(), 6u);
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(directory.Entries().size(), 2u) << "the body waits beside the target";
    file.Commit();
    EXPECT_EQ(ReadFileBytes(target), "abcdef");
    EXPECT_EQ(directory.Entries(), std::set<std::string>{"growing.bin"});
}

TEST(BodyFile, AbandonedBodyLeavesNothingBehind) {
    ScratchDirectory directory;
    WriteFileBytes(directory / "kept", "old");
    {
        // Neither body is committed, and the end of the block destroys both before the checks. One
        // target exists and the other does not, so the old file has to survive and the new name
        // must not appear.
        BodyFile file(directory / "kept");
        file.Append("partial", 7);
        BodyFile other(directory / "new");
        other.Append("partial", 7);
    }
    EXPECT_EQ(ReadFileBytes(directory / "kept"), "old");
    EXPECT_EQ(directory.Entries(), std::set<std::string>{"kept"});
}

TEST(SaveFile, EmptyBodyGivesEmptyFile) {
    ScratchDirectory directory;
    WriteFileBytes(directory / "was-full", "old contents");
    SaveFile(directory / "was-full", nullptr, 0);
    SaveFile(directory / "new", nullptr, 0);
    EXPECT_EQ(ReadFileBytes(directory / "was-full"), "");
    // ReadFileBytes gives "" for a missing file too, so the new one is looked up directly.
    EXPECT_TRUE(std::filesystem::is_regular_file(directory / "new"));
    EXPECT_EQ(std::filesystem::file_size(directory / "new"), 0u);
}

TEST(SaveFile, SymbolicLinkIsFollowedAndStays) {
    ScratchDirectory directory;
    std::filesystem::create_directory(directory / "real");
    WriteFileBytes(directory / "real/file", "old");
    std::filesystem::create_symlink(directory / "real/file", directory / "link");
    SaveFile(directory / "link", "new", 3);
    // Renaming a new file onto the link's own name would turn the link into a plain file and leave
    // real/file old; this check and the next rule that out.
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "link"));
    EXPECT_EQ(ReadFileBytes(directory / "real/file"), "new");
    EXPECT_EQ(std::filesystem::directory_iterator(directory / "real")->path().filename(), "file");
}

TEST(SaveFile, RefusesWhatCannotBeCreatedAndLeavesItAlone) {
    ScratchDirectory directory;
    std::filesystem::create_directory(directory / "sub");
    WriteFileBytes(directory / "sub/inside", "kept");
    // Opening a pipe for writing normally waits for a reader, and none comes here: a save that
    // simply opened it would hang.
    ASSERT_EQ(::mkfifo((directory / "pipe").c_str(), 0600), 0);
    const std::set<std::string> before = directory.Entries();

    struct Refusal {
        const char* name;
        std::string path;
        std::string message;
    };
    // Each message names the path in full and folded: "sub/../sub/./" becomes "sub/", with the
    // final slash kept.
    const Refusal refusals[] = {
        {"a name that is a directory", directory / "sub", cannotCreate(directory / "sub", EISDIR)},
        {"an empty name: the directory itself", directory / "",
         cannotCreate(directory.Path() + "/", EISDIR)},
        {"a directory that does not exist", directory / "missing/file",
         cannotCreate(directory / "missing/file", ENOENT)},
        {"a pipe, which is no file to replace", directory / "pipe",
         cannotCreate(directory / "pipe", EEXIST)},
        {"the full path named, dots folded", directory / "sub/../sub/./",
         cannotCreate(directory / "sub/", EISDIR)},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_EQ(saveFailure(refusal.path, "body"), refusal.message) << refusal.name;
        EXPECT_EQ(directory.Entries(), before) << refusal.name;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(directory / "pipe"));
    EXPECT_EQ(ReadFileBytes(directory / "sub/inside"), "kept");
}

TEST(SaveFile, RelativePathIsNamedInFull) {
    ScratchDirectory directory;
    // The current directory belongs to the whole process. The check below is non-fatal, so the old
    // directory is put back after a mismatch as well.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory.Path());
    EXPECT_EQ(saveFailure("missing/../missing/f", "x"),
              cannotCreate(directory / "missing/f", ENOENT));
    std::filesystem::current_path(previous);
}

TEST(SaveFile, WriteErrorLeavesTheFileThatWasThereByteIdentical) {
    ScratchDirectory directory;
    const std::string previous = pattern(3000);
    WriteFileBytes(directory / "target", previous);
    std::string message;
    {
        // A body of 1 MiB against a limit of 64 KiB makes the save fail in the writing, not in the
        // creating. The block ends the limit before the checks.
        FileSizeLimit limit(64 << 10);
        message = saveFailure(directory / "target", pattern(1 << 20));
    }
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(ReadFileBytes(directory / "target"), previous);
    EXPECT_EQ(directory.Entries(), std::set<std::string>{"target"});
}

} // namespace
