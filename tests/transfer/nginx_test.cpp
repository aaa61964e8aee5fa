// Downloads from a real HTTP server: nginx on a loopback port.

#include "support/nginx_server.h"
#include "support/wire_support.h"

#include <fstream>
#include <memory>

namespace {

// Starts nginx over a temporary directory for each test and downloads from it through a
// RecordingClient, then checks the body, the events and the failure text. The fixture writes its
// files first and keeps the big one's content to compare with.
constexpr std::size_t kBigFile = 20 * 1024 * 1024;

class RealServer : public testing::Test {
  protected:
    void SetUp() override {
        m_content = patternBytes(kBigFile);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the server starts.
        std::ofstream(m_root.path() + "/big.bin", std::ios::binary)
            .write(m_content.data(), static_cast<std::streamsize>(m_content.size()));
        std::ofstream(m_root.path() + "/empty.txt", std::ios::binary);
        try {
            m_nginx = std::make_unique<NginxServer>(m_root.path());
        } catch (const std::exception& failure) {
            // A fatal failure in SetUp skips the test body, so no test meets a null m_nginx.
            FAIL() << failure.what();
        }
    }

    // Members are destroyed in reverse order, so the server object goes before the directory it
    // serves.
    TemporaryDirectory m_root;
    std::string m_content;
    std::unique_ptr<NginxServer> m_nginx;
};

TEST_F(RealServer, DownloadsALargeFileByteExact) {
    RecordingClient client;
    std::vector<int32_t> counts;
    client.onWork = [&](int32_t count) { counts.push_back(count); };
    const GetResult result = client.get(m_nginx->url("/big.bin"));
    expectWholeDownload(result, counts, m_content);
}

TEST_F(RealServer, FollowsItsRedirectAndReusesTheConnection) {
    RecordingClient client;
    const GetResult result = client.get(m_nginx->url("/moved"));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.body == m_content);
    // The same client asks again after a redirect and a 20 MiB body. An empty file gives Begin and
    // End with no Work between.
    const GetResult again = client.get(m_nginx->url("/empty.txt"));
    EXPECT_EQ(again.failure, std::nullopt);
    EXPECT_EQ(again.events, "Begin(0) End");
    EXPECT_TRUE(again.complete);
}

TEST_F(RealServer, MissingFileFailsWithTheStatusLine) {
    RecordingClient client;
    const GetResult result = client.get(m_nginx->url("/missing.zip"));
    EXPECT_EQ(result.failure, "HTTP/1.1 404 Not Found");
    // The error answer must not be reported as a download.
    EXPECT_EQ(result.events, "");
}

TEST_F(RealServer, SplitReceivesGiveTheSameBody) {
    std::ofstream(m_root.path() + "/small.bin", std::ios::binary).write(m_content.data(), 100000);
    RecordingClient client(Feed::Split);
    const GetResult result = client.get(m_nginx->url("/small.bin"));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.body == m_content.substr(0, 100000));
    // Progress comes every 32768 bytes however the receives were split; the last step is the
    // remaining 1696.
    EXPECT_EQ(result.events, "Begin(100000) Work(32768) Work(65536) Work(98304) Work(100000) End");
}

} // namespace
