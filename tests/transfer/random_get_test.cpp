// Whole gets against a server that picks its heads, framings, splits, pauses
// and ends at random, with Disconnect at a random round of message
// processing. Whatever happens: the get ends, a body that did not arrive
// whole is never reported complete, one that is reported complete is the
// body the server meant, the transfer events come in order, memory stays
// bounded, and nothing is sent after Disconnect.
//
// Seeded and bounded. QUARROW_RANDOM_SEED replays a seed (it is printed on
// every failure); QUARROW_RANDOM_GETS sets the number of gets for a longer
// run (the normal suite makes kShortRun of them).

#include "support/wire_support.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>

using namespace script;

namespace {

constexpr int kShortRun = 40;
// Far above what the bodies here take; far below what a declared length
// that was made resident would.
constexpr int64_t kMemoryAllowance = 128 * 1024 * 1024;
constexpr int kLongestPauseMs = 30;

struct Reply {
    std::vector<ScriptStep> steps;
    // For a final success: the body the server meant, and whether it went
    // out whole and properly framed.
    std::string body;
    bool whole = false;
    bool final = false;
    // Ends only with the connection: a reset cuts it however much came.
    bool untilClose = false;
};

class RandomServer {
  public:
    explicit RandomServer(uint64_t seed) : m_random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return below(100) < percent; }

    // The bytes sent in random pieces with random pauses between them.
    void sendSplit(std::vector<ScriptStep>& steps, const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t piece =
                std::min(bytes.size() - at, static_cast<std::size_t>(1 + below(40000)));
            steps.push_back(send(bytes.substr(at, piece)));
            if (chance(30))
                steps.push_back(pause(below(kLongestPauseMs)));
            at += piece;
        }
    }

    std::string interimHeads() {
        std::string heads;
        for (int i = below(3); i > 0; --i)
            heads += head(chance(50) ? "HTTP/1.1 100 Continue" : "HTTP/1.1 103 Early Hints",
                          {chance(30) ? "Content-Length: 7" : "Link: </a.css>"});
        return heads;
    }

    Reply redirect(int next) {
        Reply reply;
        const std::string page = patternBytes(static_cast<std::size_t>(below(3000)));
        std::string text = interimHeads() + "HTTP/1.1 302 Found\r\nLocation: /r" +
                           std::to_string(next) + ".bin\r\n";
        if (chance(50))
            text += "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
        else
            text += "Content-Length: 0\r\n\r\n";
        sendSplit(reply.steps, text);
        return reply;
    }

    Reply final() {
        Reply reply;
        reply.final = true;
        const int kind = below(10);
        if (kind == 0) {
            sendSplit(reply.steps, head("HTTP/1.1 404 Not Found", {"Content-Length: 3"}) + "no!");
            return reply;
        }
        if (kind == 1) {
            sendSplit(reply.steps,
                      head(chance(50) ? "HTTP/1.1 204 No Content" : "HTTP/1.1 304 Not Modified",
                           {"Content-Length: 9"}));
            return reply;
        }
        if (kind == 2) {
            // A declared length far beyond what comes: memory must not follow.
            sendSplit(reply.steps, head(kOkStatus, {"Content-Length: 1500000000"}) + "partial");
            reply.body = "never";
            return reply;
        }
        reply.body = patternBytes(static_cast<std::size_t>(below(200000)));
        std::string text = interimHeads();
        const int framing = below(3);
        if (framing == 0) {
            // Declared, maybe cut short.
            const bool cut = chance(25) && !reply.body.empty();
            text += head(kOkStatus, {"Content-Length: " + std::to_string(reply.body.size())}) +
                    (cut ? reply.body.substr(0, reply.body.size() / 2) : reply.body);
            reply.whole = !cut;
        } else if (framing == 1) {
            text += head(kOkStatus, {"Transfer-Encoding: chunked"});
            std::size_t at = 0;
            while (at < reply.body.size()) {
                const std::size_t size =
                    std::min(reply.body.size() - at, static_cast<std::size_t>(1 + below(50000)));
                std::ostringstream line;
                line << std::hex << size << (chance(20) ? ";ext=1" : "") << "\r\n";
                text += line.str() + reply.body.substr(at, size) + "\r\n";
                at += size;
            }
            const bool cut = chance(25);
            if (!cut)
                text += "0\r\n\r\n";
            reply.whole = !cut;
        } else {
            text += head(kOkStatus) + reply.body;
            reply.whole = true;
            reply.untilClose = true;
        }
        sendSplit(reply.steps, text);
        return reply;
    }

    // One get's worth of connections: redirects, then a final answer, each
    // on a connection of its own, which ends in an orderly close or a reset.
    std::vector<ConnectionScript> scripts(Reply& last) {
        std::vector<ConnectionScript> connections;
        const int redirects = below(4);
        for (int i = 0; i <= redirects; ++i) {
            Reply reply = i < redirects ? redirect(i + 1) : final();
            ConnectionScript steps{request()};
            steps.insert(steps.end(), reply.steps.begin(), reply.steps.end());
            const bool reset = chance(10);
            steps.push_back(reset ? script::reset() : script::close());
            if (reset && reply.untilClose)
                reply.whole = false;
            connections.push_back(std::move(steps));
            if (reply.final)
                last = std::move(reply);
        }
        // A request that goes out on a connection closed under it is sent
        // again on a fresh one: give it somewhere to go.
        connections.push_back({request(), script::close()});
        return connections;
    }

  private:
    std::mt19937_64 m_random;
};

uint64_t chosenSeed() {
    if (const char* seed = std::getenv("QUARROW_RANDOM_SEED"))
        return std::strtoull(seed, nullptr, 10);
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

int chosenGets() {
    if (const char* gets = std::getenv("QUARROW_RANDOM_GETS"))
        return std::max(1, std::atoi(gets));
    return kShortRun;
}

void oneGet(uint64_t seed) {
    RandomServer random(seed);
    Reply last;
    ScriptServer server(random.scripts(last));
    RecordingClient client(random.chance(30) ? Feed::Split : Feed::Whole);
    if (random.chance(20))
        client.http.Tuning.recvMax = 1 + random.below(5000);

    const int disconnectAt = random.chance(40) ? 1 + random.below(40) : -1;
    bool disconnected = false;
    int64_t sentAfterDisconnect = 0;
    const int64_t before = residentBytes();
    int64_t most = before;
    client.http.Tuning.onSent = [&](int64_t sent) {
        if (disconnected)
            sentAfterDisconnect = sent;
    };
    client.onPump = [&] {
        most = std::max(most, residentBytes());
        if (client.pumps == disconnectAt) {
            disconnected = true;
            client.http.Disconnect();
        }
    };
    const GetResult result = client.get("http://" + server.hostValue() + "/file.bin");
    client.http.Disconnect();
    server.finish();

    EXPECT_EQ(sentAfterDisconnect, 0) << "bytes sent after Disconnect";
    if (result.complete) {
        EXPECT_TRUE(last.whole) << "a body that did not arrive whole was reported complete";
        EXPECT_EQ(result.failure, std::nullopt);
        EXPECT_TRUE(result.body == last.body) << "a complete body differs from the server's";
    }
    if (!result.events.empty()) {
        EXPECT_TRUE(result.events.starts_with("Begin(")) << result.events;
        EXPECT_TRUE(result.events.ends_with("End")) << result.events;
        EXPECT_EQ(result.events.find("Begin", 1), std::string::npos) << result.events;
    }
#ifndef QUARROW_SANITIZE
    // (Under the sanitizers freed memory stays resident in quarantine, and
    // shadow memory follows every reservation: the bound is not theirs.)
    EXPECT_LT(most - before, kMemoryAllowance) << "resident memory grew by " << (most - before);
#endif
}

TEST(RandomGets, KeepTheirPromises) {
    const uint64_t first = chosenSeed();
    const int gets = std::getenv("QUARROW_RANDOM_SEED") && !std::getenv("QUARROW_RANDOM_GETS")
                         ? 1
                         : chosenGets();
    for (int i = 0; i < gets && !HasFailure(); ++i) {
        const uint64_t seed = first + static_cast<uint64_t>(i);
        SCOPED_TRACE("QUARROW_RANDOM_SEED=" + std::to_string(seed));
        oneGet(seed);
    }
}

} // namespace
