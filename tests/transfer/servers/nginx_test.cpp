// Downloads from a real HTTP server: nginx on a loopback port.

#include "served_root.h"
#include "support/wire_support.h"

namespace {

class RealServer : public ServedRoot<NginxServer> {
  protected:
    void SetUp() override {
        m_content = patternBytes(kLargeFileSize);
        serve({{"/big.bin", m_content}, {"/empty.txt", ""}});
    }

    std::string m_content;
};

TEST_F(RealServer, DownloadsALargeFileByteExact) {
    expectWholeGet(m_server->url("/big.bin"), m_content);
}

TEST_F(RealServer, FollowsItsRedirectAndReusesTheConnection) {
    RecordingClient client;
    const GetResult result = client.get(m_server->url("/moved"));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.body == m_content);
    const GetResult again = client.get(m_server->url("/empty.txt"));
    EXPECT_EQ(again.failure, std::nullopt);
    EXPECT_EQ(again.events, "Begin(0) End");
    EXPECT_TRUE(again.complete);
}

TEST_F(RealServer, MissingFileFailsWithTheStatusLine) {
    RecordingClient client;
    const GetResult result = client.get(m_server->url("/missing.zip"));
    EXPECT_EQ(result.failure, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(result.events, "");
}

TEST_F(RealServer, SplitReceivesGiveTheSameBody) {
    writeFile(m_root.path() + "/small.bin", std::string_view(m_content).substr(0, 100000));
    RecordingClient client(Feed::Split);
    const GetResult result = client.get(m_server->url("/small.bin"));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.body == m_content.substr(0, 100000));
    EXPECT_EQ(result.events, "Begin(100000) Work(32768) Work(65536) Work(98304) Work(100000) End");
}

} // namespace
