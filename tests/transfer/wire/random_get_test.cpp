// Whole gets against a server that picks its heads, framings, splits, pauses
// and ends at random, with Disconnect at a random round of message
// processing. A declared body may be cut and asked for again, by range or
// whole, while the file on the server may change, and the server may
// ignore If-Range and send the rest of whatever version it has. Whatever
// happens, what random_play.h holds for every get, and: a body that did not
// arrive whole is never reported complete, and one that is reported
// complete is byte for byte one version of the file the server served,
// never a splice of two.
//
// Seeded and bounded (random_play.h: QUARROW_RANDOM_SEED replays a seed,
// QUARROW_RANDOM_GETS makes a longer run than kShortRun).

#include "random_play.h"

#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>

using namespace script;

namespace {

constexpr int kShortRun = 40;
constexpr int kLongestPauseMs = 30;
// Connections that answer attempts at a broken body; later ones are closed
// by the server at once.
constexpr int kAttemptsServed = 12;
// The Date of every answer: a week after each version's Last-Modified.
const std::string kWeekLater = "Date: Tue, 08 Dec 2026 10:00:00 GMT";

// The file behind a declared body that may be asked for again: two
// versions, the server's current one, and how it names them.
struct ServedFile {
    std::string versions[2];
    std::string validators[2]; // header lines, empty for none
    std::string ifRange[2];    // what a client may send back, empty for nothing
    int current = 0;
    // Sends the rest of the current version for any range, as a server or
    // cache does that ignores If-Range.
    bool ignoresIfRange = false;
};

struct Reply {
    std::vector<ScriptStep> steps;
    // For a final success: the body the server meant, and whether it went
    // out whole and properly framed.
    std::string body;
    bool whole = false;
    // A declared body that may be asked for again: its versions.
    std::shared_ptr<ServedFile> file;
    bool final = false;
    // Ends only with the connection: a reset cuts it however much came.
    bool untilClose = false;
};

class RandomServer : public RandomChoices {
  public:
    using RandomChoices::RandomChoices;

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
        // Declared bodies come twice as often: their cuts and attempts are
        // where the most can go wrong.
        const int framing = below(4);
        if (framing == 0 || framing == 3) {
            // Declared, maybe cut short, and then asked for again.
            const bool cut = chance(60) && !reply.body.empty();
            reply.file = servedFile(reply.body);
            text += head(kOkStatus, {"Content-Length: " + std::to_string(reply.body.size()),
                                     reply.file->validators[0]}) +
                    (cut ? reply.body.substr(0, static_cast<std::size_t>(
                                                    below(static_cast<int>(reply.body.size()))))
                         : reply.body);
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

    // The file as served: a second version after a change on the server,
    // mostly of the same length, named by a strong ETag, a weak one (no
    // validator to the client, nor is the date beside it), a Last-Modified
    // date well before the answer's Date, one of the same second as the
    // Date (no validator either), or nothing.
    std::shared_ptr<ServedFile> servedFile(const std::string& body) {
        auto file = std::make_shared<ServedFile>();
        file->versions[0] = body;
        // One that ignores If-Range changes to a version of the same length,
        // whose rest fits every range but the version.
        file->ignoresIfRange = chance(50);
        const bool longer = !file->ignoresIfRange && chance(20);
        file->versions[1] = patternBytes(body.size() + (longer ? 1 : 0) + 7).substr(7);
        const int naming = below(6);
        for (int v = 0; v < 2; ++v) {
            const std::string tag = "\"v" + std::to_string(v + 1) + "\"";
            const std::string date = "Tue, 0" + std::to_string(v + 1) + " Dec 2026 10:00:00 GMT";
            if (naming == 0 || naming == 5) {
                file->validators[v] = "ETag: " + tag;
                file->ifRange[v] = tag;
            } else if (naming == 1) {
                file->validators[v] =
                    "ETag: W/" + tag + "\r\nLast-Modified: " + date + "\r\n" + kWeekLater;
            } else if (naming == 2) {
                file->validators[v] = "Last-Modified: " + date + "\r\n" + kWeekLater;
                file->ifRange[v] = date;
            } else if (naming == 3) {
                file->validators[v] = "Last-Modified: " + date + "\r\nDate: " + date;
            } else {
                file->validators[v] = "X-Nothing: " + std::to_string(v);
            }
        }
        return file;
    }

    // An honest server's answer to a request for the file: the rest when
    // the range's If-Range names the current version, else the whole
    // current version; sometimes cut, sometimes no answer or a refusal, and
    // the file may change before it.
    static std::string answerFor(ServedFile& file, std::mt19937_64& random,
                                 std::string_view request) {
        const auto below = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        // A server that ignores If-Range is tried the harder: its changes are
        // what a splice is made of.
        if (below(100) < (file.ignoresIfRange ? 50 : 15))
            file.current = 1;
        if (below(100) < 8)
            return "";
        if (below(100) < 4)
            return head("HTTP/1.1 503 Service Unavailable", {"Content-Length: 0"});
        const std::string& body = file.versions[file.current];
        const std::string& ifRange = file.ifRange[file.current];
        const Asked what = asked(request);
        std::size_t from = 0;
        if (what.first && (file.ignoresIfRange || (!ifRange.empty() && what.ifRange == ifRange)))
            from = *what.first;
        std::string text;
        if (from > 0 && from < body.size()) {
            text = head("HTTP/1.1 206 Partial Content",
                        {"Content-Range: bytes " + std::to_string(from) + "-" +
                             std::to_string(body.size() - 1) + "/" + std::to_string(body.size()),
                         "Content-Length: " + std::to_string(body.size() - from),
                         file.validators[file.current]});
        } else {
            from = 0;
            text = head(kOkStatus, {"Content-Length: " + std::to_string(body.size()),
                                    file.validators[file.current]});
        }
        std::string rest = body.substr(from);
        if (below(100) < 35)
            rest.resize(below(rest.size() + 1));
        return text + rest;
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
        // Attempts at a broken declared body find the file answering.
        if (last.file) {
            auto random = std::make_shared<std::mt19937_64>(seed());
            for (int attempt = 0; attempt < kAttemptsServed; ++attempt)
                connections.push_back(
                    {request(), respond([file = last.file, random](std::string_view asked) {
                         return answerFor(*file, *random, asked);
                     })});
        }
        return connections;
    }
};

void oneGet(uint64_t seed) {
    RandomServer random(seed);
    Reply last;
    ScriptServer server(random.scripts(last));
    RecordingClient client(random.chance(30) ? Feed::Split : Feed::Whole);
    if (random.chance(20))
        client.http.Tuning.recvMax = 1 + random.below(5000);

    const int disconnectAt = random.chance(40) ? 1 + random.below(40) : -1;
    const GetResult result =
        watchedGet(client, server, "http://" + server.hostValue() + "/file.bin",
                   [&client, disconnectAt] { return client.pumps == disconnectAt; });

    if (result.complete) {
        if (last.file) {
            EXPECT_TRUE(result.body == last.file->versions[0] ||
                        result.body == last.file->versions[1])
                << "a complete body is no version the server served";
        } else {
            EXPECT_TRUE(last.whole) << "a body that did not arrive whole was reported complete";
            EXPECT_TRUE(result.body == last.body) << "a complete body differs from the server's";
        }
    }
}

TEST(RandomGets, KeepTheirPromises) {
    playRandomGets(kShortRun, oneGet);
}

} // namespace
