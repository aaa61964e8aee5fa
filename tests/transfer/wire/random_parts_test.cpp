// Whole gets of a body large enough to come over several connections at
// once, against a server that caps each connection's rate, as mirrors do,
// and answers each request at random: the part asked for, or a part of a
// version the file changed to, a whole body, a 416, a 429, a 503, an answer
// cut short by a close or a reset, a connection that hangs up at once, and
// pauses; it may ignore If-Range. The first connection may be cut too, the
// client takes 2 to 8 connections at most, and Disconnect comes at a random
// moment. Whatever happens, what random_play.h holds for every get, and a
// body reported complete is byte for byte one version the server served,
// never a splice.
//
// The server names every version by a validator of its own, or by none:
// bytes changed under the same validator cannot be told from the old ones
// by any client, so no version here does that.
//
// Each get takes a second or more (the first connection is measured for
// about a second before a second one comes), so the normal run makes only
// kShortRun of them; the knobs of random_play.h replay and lengthen it.

#include "random_play.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace script;

namespace {

constexpr int kShortRun = 8;
constexpr std::size_t kMiB = 1024 * 1024;
// Connections the server answers; later ones are closed at once.
constexpr int kConnectionsServed = 40;
// Each answer goes out in pieces of this size, paced to its connection's
// rate.
constexpr std::size_t kPieceBytes = 32 * 1024;
// The pause after each piece of a whole body asked for again.
constexpr int kRestartPauseMs = 2;
// Answers a kept connection serves at most.
constexpr int kAnswersPerConnection = 3;
// The Date of every answer: a week after the dates of the versions.
const std::string kDate = "Tue, 08 Dec 2026 10:00:00 GMT";

struct Version {
    std::string bytes;
    std::string lines;   // the header lines that name it, each ending in CR LF
    std::string ifRange; // what names it in If-Range; empty for nothing
};

// The file and how it changes, if it does: once or twice, each at a request
// counted over all connections; or, as mirrors out of step, each answer
// from any version published so far. Connections ask it at once, each in a
// thread of its own.
class PartsFile {
  public:
    PartsFile(RandomChoices& random, uint64_t seed) {
        const std::size_t length = 8 * kMiB + static_cast<std::size_t>(random.below(2 * kMiB));
        const bool dated = random.chance(30);
        const int versions = 1 + (random.chance(85) ? 1 : 0) + (random.chance(30) ? 1 : 0);
        const std::string base = patternBytes(length);
        for (int v = 0; v < versions; ++v) {
            Version version;
            // Every byte differs from the same byte of every other version,
            // so a splice shows wherever it is.
            const bool longer = v > 0 && random.chance(15);
            version.bytes = base;
            if (longer)
                version.bytes += "more";
            for (char& byte : version.bytes)
                byte = static_cast<char>(byte ^ v);
            version.ifRange = v == 0 || random.chance(80) ? validator(v, dated, seed) : "";
            if (version.ifRange.empty())
                version.lines = unnamed(v, dated, random);
            else
                version.lines = (dated ? "Last-Modified: " : "ETag: ") + version.ifRange + "\r\n";
            m_versions.push_back(std::move(version));
        }
        m_mirrors = versions > 1 && random.chance(15);
        m_changes[0] = versions > 1 ? 2 + (random.chance(50) ? 0 : 1 + random.below(3)) : 0;
        m_changes[1] = versions > 2 ? m_changes[0] + 1 + random.below(6) : 0;
        ignoresIfRange = random.chance(70);
    }

    const Version& first() const { return m_versions.front(); }
    bool served(const std::string& body) const {
        return std::any_of(m_versions.begin(), m_versions.end(),
                           [&body](const Version& version) { return version.bytes == body; });
    }

    // The version the next answer comes from.
    const Version& answering(std::mt19937_64& random) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_requests;
        for (int change : m_changes)
            if (change > 0 && m_requests == change)
                ++m_published;
        if (m_mirrors)
            return m_versions[std::uniform_int_distribution<int>(0, m_published)(random)];
        return m_versions[static_cast<std::size_t>(m_published)];
    }

    // Sends a part of whatever version it has for any range, as a server or
    // cache does that ignores If-Range.
    bool ignoresIfRange = false;

  private:
    // A strong ETag, or a date well before the answers' Date.
    static std::string validator(int v, bool dated, uint64_t seed) {
        if (dated)
            return "Tue, 0" + std::to_string(v + 1) + " Dec 2026 10:00:00 GMT";
        return "\"" + std::to_string(seed % 100000) + "-v" + std::to_string(v + 1) + "\"";
    }
    // A changed version that names no version a client may ask for: no
    // validator, a weak ETag, or a date of the answer's own second.
    static std::string unnamed(int v, bool dated, RandomChoices& random) {
        if (dated)
            return random.chance(50) ? "Last-Modified: " + kDate + "\r\n" : "";
        return random.chance(50) ? "ETag: W/\"v" + std::to_string(v + 1) + "\"\r\n" : "";
    }

    std::vector<Version> m_versions;
    std::mutex m_mutex;
    int m_requests = 0;
    int m_published = 0;
    int m_changes[2] = {0, 0};
    bool m_mirrors = false;
};

// One connection's play: its rate and its random choices, and the answer
// it is sending.
struct ConnectionPlay {
    std::shared_ptr<PartsFile> file;
    std::mt19937_64 random;
    int pauseMs = 0; // after each piece of the first answer and of parts
    int answersLeft = 0;
    bool opening = false; // the first connection, whose first answer starts the get
    // The last answer is cut after this share of its body (1 for whole).
    double cutAt = 1;

    std::string head;
    int answerPauseMs = 0;
    const std::string* body = nullptr;
    std::size_t at = 0;
    std::size_t end = 0;

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // Chooses the answer to `request`: its head, and the span of a version
    // its body is.
    void answer(std::string_view request) {
        const Asked what = asked(request);
        const Version& version = file->answering(random);
        const std::size_t total = version.bytes.size();
        const std::string named = "Accept-Ranges: bytes\r\nDate: " + kDate + "\r\n" + version.lines;
        const auto whole = [&] {
            head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n" + named +
                   "\r\n";
            body = &version.bytes;
            at = 0;
            end = total;
        };
        const auto status = [&](const std::string& line, const std::string& more = "") {
            head = line + "\r\nContent-Length: 0\r\n" + more + "\r\n";
            body = nullptr;
        };
        const int kind = below(100);
        const bool opens = std::exchange(opening, false);
        // A body asked for whole again, after the parts gave up, comes over
        // one connection: at one connection's pace it would make the run
        // longer and test nothing more.
        answerPauseMs = what.first || opens ? pauseMs : kRestartPauseMs;
        if (!what.first) {
            if (kind < 8 && !opens)
                return status("HTTP/1.1 503 Service Unavailable");
            return whole();
        }
        // An honest server sends the whole body of its version when If-Range
        // names another one.
        if (!file->ignoresIfRange && (version.ifRange.empty() || what.ifRange != version.ifRange))
            return whole();
        std::size_t first = *what.first;
        std::size_t last = std::min(what.last.value_or(total - 1), total - 1);
        if (kind < 3)
            return whole();
        if (kind < 6 || first > last)
            return status("HTTP/1.1 416 Range Not Satisfiable",
                          "Content-Range: bytes */" + std::to_string(total) + "\r\n");
        if (kind < 9)
            return status("HTTP/1.1 429 Too Many Requests", "Retry-After: 1\r\n");
        if (kind < 12)
            return status("HTTP/1.1 503 Service Unavailable");
        // A part that is not the one asked for: one byte later, or to the
        // file's end.
        if (kind < 16) {
            if (kind % 2 == 0 && first < last)
                ++first;
            else
                last = total - 1;
        }
        // Sometimes framed by the close alone.
        const bool untilClose = kind >= 92 && answersLeft == 1;
        head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
               "-" + std::to_string(last) + "/" + std::to_string(total) + "\r\n" +
               (untilClose ? "" : "Content-Length: " + std::to_string(last + 1 - first) + "\r\n") +
               named + "\r\n";
        body = &version.bytes;
        at = first;
        end = last + 1;
    }

    // The next piece of the answer to `request`, chosen at its first: the
    // head, alone or with the first bytes of the body.
    std::optional<ScriptStep::Piece> next(std::string_view request, bool& started) {
        ScriptStep::Piece piece{{}, answerPauseMs};
        if (!started) {
            started = true;
            answer(request);
            if (--answersLeft == 0 && body)
                end = at + static_cast<std::size_t>(static_cast<double>(end - at) * cutAt);
            piece = {head, below(2) == 0 ? 0 : answerPauseMs};
            if (piece.pauseMs == 0 || !body || at >= end)
                return piece;
        }
        if (!body || at >= end)
            return std::nullopt;
        const std::size_t size = std::min(kPieceBytes, end - at);
        piece.bytes += body->substr(at, size);
        at += size;
        // Now and then a longer pause, well within the client's patience.
        if (below(100) == 0)
            piece.pauseMs += 50 + below(250);
        return piece;
    }
};

class PartsServer : public RandomChoices {
  public:
    explicit PartsServer(uint64_t seed)
        : RandomChoices(seed), file(std::make_shared<PartsFile>(*this, seed)) {}

    std::shared_ptr<PartsFile> file;

    std::vector<ConnectionScript> scripts() {
        // A rate per connection that leaves most of the body to come after
        // the first second: 1.8 to 2.6 MiB/s.
        const int pauseMs = 12 + below(6);
        std::vector<ConnectionScript> connections;
        for (int n = 0; n < kConnectionsServed; ++n) {
            ConnectionScript steps{alongside()};
            // The first connection always answers; it may be cut, mostly
            // after the parts began.
            const int fate = n == 0 ? 5 + below(95) : below(100);
            if (fate < 3) {
                steps.push_back(hangUp());
            } else if (fate < 5) {
                steps.push_back(script::reset());
            } else {
                auto play = std::make_shared<ConnectionPlay>();
                play->file = file;
                play->random.seed(seed());
                play->pauseMs = pauseMs;
                play->opening = n == 0;
                play->answersLeft = 1 + below(kAnswersPerConnection);
                if (chance(30))
                    play->cutAt = (n == 0 ? 0.2 : 0) + below(1000) / (n == 0 ? 1250.0 : 1000.0);
                for (int i = play->answersLeft; i > 0; --i) {
                    steps.push_back(request());
                    steps.push_back(stream([play, started = false](std::string_view asked) mutable {
                        return play->next(asked, started);
                    }));
                }
                const int end = below(10);
                steps.push_back(end < 6 ? script::close() : end < 9 ? script::reset() : hangUp());
            }
            connections.push_back(std::move(steps));
        }
        return connections;
    }
};

void onePartsGet(uint64_t seed) {
    PartsServer random(seed);
    ScriptServer server(random.scripts());
    RecordingClient client;
    client.http.Tuning.maxConnections = 2 + random.below(7);
    if (random.chance(30))
        client.http.Tuning.recvMax = 512 + random.below(32768);
    const auto started = std::chrono::steady_clock::now();
    const std::chrono::milliseconds disconnectAfter(random.chance(15) ? random.below(4000) : -1);
    const GetResult result =
        watchedGet(client, server, "http://" + server.hostValue() + "/file.bin", [&] {
            return disconnectAfter.count() >= 0 &&
                   std::chrono::steady_clock::now() - started >= disconnectAfter;
        });

    if (!result.events.empty()) {
        EXPECT_TRUE(result.events.starts_with(
            "Begin(" + std::to_string(random.file->first().bytes.size()) + ")"))
            << result.events.substr(0, 40);
    }
    if (result.complete) {
        EXPECT_TRUE(random.file->served(result.body)) << "a complete body of " << result.body.size()
                                                      << " bytes is no version the server served";
    }
}

TEST(RandomGets, InPartsKeepTheirPromises) {
    playRandomGets(kShortRun, onePartsGet);
}

} // namespace
