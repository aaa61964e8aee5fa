// Downloads from a real HTTP server: nginx on a loopback port.

#include "served_root.h"
#include "support/wire_support.h"

#include <chrono>
#include <filesystem>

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

// A server that holds each connection to a rate: the body comes over
// several connections at once, byte for byte, in clearly less time than
// over one.
TEST_F(RealServer, ConnectionsHeldToARateAreJoined) {
    const std::string capped = patternBytes(4 * kCappedBytesPerSecond);
    std::filesystem::create_directory(m_root.path() + "/capped");
    writeFile(m_root.path() + "/capped/big.bin", capped);
    const auto timedGet = [&](int maxConnections, int& requests) {
        RecordingClient client;
        client.http.Tuning.maxConnections = maxConnections;
        // Part requests are small: one send call each.
        client.http.Tuning.onSent = [&requests](int64_t) { ++requests; };
        const auto started = std::chrono::steady_clock::now();
        const GetResult result = client.get(m_server->url("/capped/big.bin"));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.failure, std::nullopt);
        EXPECT_TRUE(result.complete);
        EXPECT_TRUE(result.body == capped);
        return took.count();
    };
    int alone = 0;
    int joined = 0;
    const double one = timedGet(1, alone);
    const double several = timedGet(kMaxBodyConnections, joined);
    EXPECT_EQ(alone, 1);
    EXPECT_GT(joined, 1);
    EXPECT_LT(several / one, 0.7) << several << " s in parts, " << one << " s over one";
}

} // namespace
