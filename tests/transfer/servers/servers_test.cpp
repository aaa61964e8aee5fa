// Downloads from the other servers people run: lighttpd, and Python's
// http.server, an HTTP/1.0 server that closes after every response.

#include "served_root.h"
#include "support/wire_support.h"

namespace {

constexpr std::size_t kFile = 3 * 1024 * 1024 + 17;

template <class Server> class RealServer : public ServedRoot<Server> {
  protected:
    void SetUp() override {
        m_content = patternBytes(kFile);
        this->serve({{"/file.bin", m_content}, {"/my file.bin", m_content}});
    }

    std::string m_content;
};

using Servers = testing::Types<LighttpdServer, PythonHttpServer>;
TYPED_TEST_SUITE(RealServer, Servers);

TYPED_TEST(RealServer, DownloadsByteExactAgainAndAgain) {
    RecordingClient client;
    // The second get shows that a connection the server closed is never
    // used again; the name with a space goes out encoded.
    for (const char* path : {"/file.bin", "/my file.bin", "/my%20file.bin"}) {
        const GetResult result = client.get(this->m_server->url(path));
        EXPECT_EQ(result.failure, std::nullopt) << path;
        EXPECT_TRUE(result.complete) << path;
        ASSERT_EQ(result.body.size(), this->m_content.size()) << path;
        EXPECT_TRUE(result.body == this->m_content) << path << ": the body differs";
        const std::string begin = "Begin(" + std::to_string(kFile) + ") ";
        EXPECT_EQ(result.events.substr(0, begin.size()), begin) << path;
    }
}

TYPED_TEST(RealServer, MissingFileFailsWithItsStatusLine) {
    RecordingClient client;
    const GetResult result = client.get(this->m_server->url("/missing.bin"));
    ASSERT_TRUE(result.failure);
    EXPECT_TRUE(result.failure->starts_with("HTTP/1.")) << *result.failure;
    EXPECT_NE(result.failure->find(" 404 "), std::string::npos) << *result.failure;
    EXPECT_EQ(result.events, "");
}

} // namespace
