// A body larger than 4 GiB end to end: nginx serves a sparse file with marks
// around 2 GiB and 4 GiB, the client receives it into its storage on the
// disk the tests run from, and the saved file is the server's, by hash.

#include "downloading/bodystorage.h"
#include "support/nginx_server.h"
#include "support/temporary_directory.h"
#include "support/wire_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t kSize = (int64_t{4} << 30) + 123457;

// Marks where a 32-bit count would wrap or turn negative, and at both ends.
const int64_t kMarks[] = {0, (int64_t{1} << 31) - 5, (int64_t{1} << 32) - 5, kSize - 64};

// A hash of the file's bytes, eight at a time.
uint64_t hashOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return 0;
    const auto size = static_cast<std::size_t>(status.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED)
        return 0;
    ::madvise(view, size, MADV_SEQUENTIAL);
    const auto* bytes = static_cast<const unsigned char*>(view);
    uint64_t hash = 1469598103934665603ull ^ size;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + at, 8);
        hash = (hash ^ word) * 1099511628211ull;
    }
    for (; at < size; ++at)
        hash = (hash ^ bytes[at]) * 1099511628211ull;
    ::munmap(view, size);
    return hash;
}

TEST(BigFile, PastFourGibibytesIntoStorageOnTheDisk) {
    TemporaryDirectory root;
    const std::string served = root / "big.iso";
    {
        const int fd = ::open(served.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        for (const int64_t at : kMarks) {
            const std::string mark = patternBytes(64);
            ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), at), 64);
        }
        ::close(fd);
    }
    std::unique_ptr<NginxServer> server;
    try {
        server = std::make_unique<NginxServer>(root.path());
    } catch (const std::exception& failure) {
        FAIL() << failure.what();
    }

    TemporaryDirectory target;
    TMemoryStream stream;
    attachBodyStorage(stream, target / "big.iso");
    RecordingClient client;
    int64_t lastCount = 0;
    client.onWork = [&](int64_t count) { lastCount = count; };
    client.http.Get(server->url("/big.iso"), stream);
    client.http.Disconnect();
    ASSERT_TRUE(client.http.BodyComplete());
    EXPECT_EQ(stream.Size(), kSize);
    EXPECT_EQ(lastCount, kSize);
    ASSERT_TRUE(saveDownload(&stream, target / "big.iso"));
    EXPECT_EQ(hashOf(target / "big.iso"), hashOf(served)) << "the saved file differs";
}

} // namespace
