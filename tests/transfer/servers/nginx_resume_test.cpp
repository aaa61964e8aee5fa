// Broken downloads from nginx, which serves ranges with an ETag and a
// Last-Modified of its own: a relay on loopback between client and server
// cuts a connection after a chosen number of body bytes, and the download
// must still arrive byte for byte.

#include "served_root.h"
#include "support/wire_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr std::size_t kFileSize = 3 * 1024 * 1024 + 12345;
// Every wait of the relay is bounded; a test never runs longer than this.
constexpr auto kRelayPatience = std::chrono::seconds(20);

int listenOn(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the relay cannot listen");
    port = ntohs(address.sin_port);
    return fd;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Relays connections to a server port one after the other. The n-th
// connection is cut (both ways closed at once) after `cuts[n]` bytes of the
// response's body have gone to the client; a connection without a cut
// relays until either side closes. What the client sent on each connection
// is kept.
class CuttingRelay {
  public:
    CuttingRelay(int serverPort, std::vector<std::optional<std::size_t>> cuts)
        : m_serverPort(serverPort), m_cuts(std::move(cuts)) {
        m_listener = listenOn(m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~CuttingRelay() {
        finish();
        ::close(m_listener);
    }
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Stops relaying and gives what the client sent on each connection.
    std::vector<std::string> finish() {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_requests;
    }

  private:
    void run() {
        const auto until = std::chrono::steady_clock::now() + kRelayPatience;
        for (std::size_t n = 0; !m_stopping && std::chrono::steady_clock::now() < until;) {
            pollfd watched{m_listener, POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = connectTo(m_serverPort);
            if (server >= 0)
                relay(client, server, n < m_cuts.size() ? m_cuts[n] : std::nullopt, until);
            ::close(client);
            if (server >= 0)
                ::close(server);
            ++n;
        }
    }

    void relay(int client, int server, std::optional<std::size_t> cut,
               std::chrono::steady_clock::time_point until) {
        std::string sent;     // by the client
        std::string response; // the head of the response, until its end
        std::size_t bodyBytes = 0;
        bool inBody = false;
        char buffer[16384];
        while (!m_stopping && std::chrono::steady_clock::now() < until) {
            pollfd watched[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(watched, 2, 20) <= 0)
                continue;
            if (watched[0].revents) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                sent.append(buffer, static_cast<std::size_t>(got));
                ::send(server, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
            }
            if (watched[1].revents) {
                std::size_t most = sizeof buffer;
                if (cut && inBody)
                    most = std::min(most, *cut - bodyBytes);
                const ssize_t got = most == 0 ? 0 : ::recv(server, buffer, most, 0);
                if (got <= 0)
                    break;
                std::size_t count = static_cast<std::size_t>(got);
                std::size_t body = 0;
                if (!inBody) {
                    response.append(buffer, count);
                    const std::size_t end = response.find("\r\n\r\n");
                    if (end != std::string::npos) {
                        inBody = true;
                        body = response.size() - (end + 4);
                        // Never more of the body than the cut allows.
                        if (cut && body > *cut) {
                            count -= body - *cut;
                            body = *cut;
                        }
                    }
                } else {
                    body = count;
                }
                ::send(client, buffer, count, MSG_NOSIGNAL);
                bodyBytes += body;
                if (cut && inBody && bodyBytes >= *cut)
                    break;
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(sent);
    }

    int m_serverPort;
    std::vector<std::optional<std::size_t>> m_cuts;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

class ResumeFromNginx : public ServedRoot<NginxServer> {
  protected:
    void SetUp() override {
        m_content = patternBytes(kFileSize);
        serve({{"/big.bin", m_content}});
    }

    GetResult getThrough(CuttingRelay& relay) {
        RecordingClient client;
        const GetResult result = client.get(relay.url("/big.bin"));
        client.http.Disconnect();
        return result;
    }

    // Checks that `request` asks for the rest after a cut `cut` bytes into
    // the body, `before` bytes in: from the cut itself, as every byte that
    // came before it is kept, with nginx's own ETag; returns that place.
    static int64_t expectRangeAfter(const std::string& request, std::size_t before,
                                    std::size_t cut) {
        const std::string mark = "\r\nRange: bytes=";
        const std::size_t at = request.find(mark);
        if (at == std::string::npos) {
            EXPECT_EQ(before + cut, 0u) << request;
            return 0;
        }
        const int64_t from = std::atoll(request.c_str() + at + mark.size());
        EXPECT_EQ(from, static_cast<int64_t>(before + cut)) << request;
        EXPECT_NE(request.find("-\r\nIf-Range: \"", at), std::string::npos) << request;
        return from;
    }

    std::string m_content;
};

TEST_F(ResumeFromNginx, CutAfterAnyNumberOfBodyBytesEndsByteExact) {
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{32767},
                                  std::size_t{32768}, std::size_t{1000000}, kFileSize - 1}) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " body bytes");
        CuttingRelay relay(m_server->port(), {cut});
        const GetResult result = getThrough(relay);
        EXPECT_EQ(result.failure, std::nullopt);
        EXPECT_TRUE(result.complete);
        EXPECT_TRUE(result.body == m_content) << "the body differs";
        const std::vector<std::string> requests = relay.finish();
        ASSERT_EQ(requests.size(), 2u);
        if (expectRangeAfter(requests[1], 0, cut) == 0) {
            EXPECT_EQ(requests[1], requests[0]) << "the whole body asked for again";
        }
    }
}

TEST_F(ResumeFromNginx, RestCutAgainIsResumedAgain) {
    CuttingRelay relay(m_server->port(), {1000000, 500000, std::nullopt});
    const GetResult result = getThrough(relay);
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.body == m_content) << "the body differs";
    const std::vector<std::string> requests = relay.finish();
    ASSERT_EQ(requests.size(), 3u);
    const int64_t first = expectRangeAfter(requests[1], 0, 1000000);
    expectRangeAfter(requests[2], static_cast<std::size_t>(first), 500000);
}

TEST_F(ResumeFromNginx, FileChangedMeanwhileStartsAgainWithTheNewOne) {
    const std::string changed = patternBytes(kFileSize + 1).substr(1);
    CuttingRelay relay(m_server->port(), {1000000});
    RecordingClient client;
    bool changedYet = false;
    // The file changes while the client waits to ask again: nginx's ETag
    // changes with it, so the range is refused and the whole new file comes.
    client.http.OnRetry = [&](TIdHTTP*, int) {
        if (changedYet)
            return;
        changedYet = true;
        writeFile(m_root.path() + "/big.bin", changed);
        // nginx's ETag is made of the time and the size: a time of its own
        // makes sure it changes within the same second.
        std::filesystem::last_write_time(m_root.path() + "/big.bin",
                                         std::filesystem::file_time_type::clock::now() +
                                             std::chrono::hours(1));
    };
    const GetResult result = client.get(relay.url("/big.bin"));
    client.http.Disconnect();
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.complete);
    EXPECT_TRUE(result.body == changed) << "not the new file whole";
}

} // namespace
