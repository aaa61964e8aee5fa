/*
 * Plays table-driven HTTP exchanges and compares what both ends saw. The builders (answer, found,
 * fetching, deliversOk and the like) shape a WireCase in which "{host}" stays a placeholder,
 * because the port is known only once a server listens. runWireCase starts that server, fills in
 * the address and the expected requests, and fetches through RecordingClient, whose hooks on http
 * append to one event string. The client disconnects before the server is asked for its record,
 * and then events, failure, body and completeness are compared.
 */
#include "support/wire_support.h"

#include "core/exception.h"
#include "transfer/http/resume.h"

#include <cstdint>
#include <fstream>

RecordingClient::RecordingClient(Feed feed) {
    // The tester's own proxy variables have no say in a test: a test that
    // wants a proxy sets the client's environment itself.
    http.Environment.clear();
    if (feed == Feed::Split)
        http.Tuning.recvMax = 1;
    // A broken body is asked for again at once: the waits' figures show in
    // the events, not in the time a test takes.
    http.Tuning.retryUnitMs = 1;
    antiFreeze.ProcessMessages = [this] {
        ++pumps;
        if (onPump)
            onPump();
    };
    http.AntiFreeze = &antiFreeze;
    http.OnWorkBegin = [this](TIdHTTP* sender, TWorkMode mode, int64_t max) {
        // Only reads by this client's own http enter the record; onWork below runs for other
        // senders and modes too.
        if (sender == &http && mode == wmRead)
            m_events += "Begin(" + std::to_string(max) + ") ";
    };
    http.OnWork = [this](TIdHTTP* sender, TWorkMode mode, int64_t count) {
        if (sender == &http && mode == wmRead)
            m_events += "Work(" + std::to_string(count) + ") ";
        if (onWork)
            onWork(count);
    };
    http.OnWorkEnd = [this](TIdHTTP* sender, TWorkMode mode) {
        if (sender == &http && mode == wmRead)
            m_events += "End ";
    };
    // A wait is recorded once, with the seconds it begins with.
    http.OnRetry = [this](TIdHTTP* sender, int seconds) {
        // A countdown of 2, 1, 0 is recorded as Retry(2) alone: the calls with 1 and 0 find
        // m_waitLeft still above zero. The 0 then lets the next wait be recorded.
        if (sender == &http && m_waitLeft <= 0)
            m_events += "Retry(" + std::to_string(seconds) + ") ";
        m_waitLeft = seconds;
        if (onRetry)
            onRetry(seconds);
    };
    http.OnRetryEnd = [this](TIdHTTP* sender) {
        if (sender == &http)
            m_events += "Flowing ";
    };
}

GetResult RecordingClient::get(const std::string& address) {
    m_events.clear();
    TMemoryStream stream;
    GetResult result;
    try {
        http.Get(address, stream);
    } catch (const Exception& failure) {
        result.failure = failure.Message();
    }
    // Each hook leaves a space after its word, so "Begin(2) Work(2) End " loses its last character
    // here. With no events there is nothing to remove, and pop_back on an empty string is
    // undefined.
    if (!m_events.empty())
        m_events.pop_back();
    result.events = m_events;
    result.body.assign(stream.Memory() ? stream.Memory() : "",
                       static_cast<std::size_t>(stream.Size()));
    result.complete = http.BodyComplete();
    return result;
}

std::string requestText(std::string_view target, std::string_view hostValue,
                        std::string_view cookie) {
    // The order of the lines matters, since the recorded bytes are compared as a whole. An empty
    // host or cookie leaves its line out.
    std::string request = "GET " + std::string(target) + " HTTP/1.1\r\n";
    request += "Content-Type: text/html\r\n";
    if (!hostValue.empty())
        request += "Host: " + std::string(hostValue) + "\r\n";
    request += "Accept: text/html, */*\r\n";
    request += "User-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n";
    if (!cookie.empty())
        request += "Cookie: " + std::string(cookie) + "\r\n";
    return request + "\r\n";
}

std::string patternBytes(std::size_t count) {
    std::string bytes(count, '\0');
    // The state must not start at zero, because the shifts and xors would keep it there and every
    // byte would be zero. It doesn't depend on `count`, so a shorter pattern is the beginning of a
    // longer one.
    uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

void expectWholeDownload(const GetResult& result, const std::vector<int64_t>& counts,
                         const std::string& content) {
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.complete);
    // Stops here on a wrong length, but only this function returns; the calling test goes on. The
    // bytes are compared with EXPECT_TRUE so that a mismatch doesn't print the whole body.
    ASSERT_EQ(result.body.size(), content.size());
    EXPECT_TRUE(result.body == content) << "the body differs from the file";
    const std::string begin = "Begin(" + std::to_string(content.size()) + ") ";
    EXPECT_EQ(result.events.substr(0, begin.size()), begin);
    EXPECT_TRUE(result.events.ends_with("End"));
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), static_cast<int64_t>(content.size()));
    for (std::size_t i = 1; i < counts.size(); ++i)
        EXPECT_LE(counts[i] - counts[i - 1], kRecvBufferSize) << "work event " << i;
}

int64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The figure is in kB: "VmRSS: 1234 kB" gives 1234 * 1024 = 1263616, as stoll skips the blanks
    // and stops at the unit. Without such a line the result is 0.
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

std::string head(std::string_view statusLine, std::initializer_list<std::string_view> headers) {
    std::string text = std::string(statusLine) + "\r\n";
    for (std::string_view header : headers)
        text += std::string(header) + "\r\n";
    return text + "\r\n";
}

std::vector<ConnectionScript> answer(std::vector<ScriptStep> reply) {
    ConnectionScript steps{script::request()};
    steps.insert(steps.end(), reply.begin(), reply.end());
    steps.push_back(script::close());
    // One script, hence one scripted connection.
    return {steps};
}

std::string found(std::string_view location, std::initializer_list<std::string_view> more) {
    std::string text = "HTTP/1.1 302 Found\r\nLocation: " + std::string(location) + "\r\n";
    for (std::string_view header : more)
        text += std::string(header) + "\r\n";
    // The zero length ends the reply without a close, so the next request can use the same
    // connection.
    return text + "Content-Length: 0\r\n\r\n";
}

std::vector<WireCase> fetching(std::string_view target, std::vector<WireCase> cases) {
    // Replaces the address and requests of every row, whatever the row had set.
    for (WireCase& wireCase : cases) {
        wireCase.address = "http://{host}" + std::string(target);
        wireCase.requests = {requestText(target, "{host}")};
    }
    return cases;
}

WireCase deliversOk(WireCase exchange) {
    exchange.events = kOkEvents;
    exchange.body = "ok";
    exchange.complete = true;
    return exchange;
}

WireCase failsWith(std::string failure, WireCase exchange) {
    exchange.failure = std::move(failure);
    return exchange;
}

WireCase unansweredAttempts(WireCase exchange) {
    // A copy, because push_back may move the strings that back() refers to. `requests` must not be
    // empty; one request becomes six.
    const std::string again = exchange.requests.back();
    for (int attempt = 0; attempt < 5; ++attempt)
        exchange.requests.push_back(again);
    const std::string waits = " Retry(1) Retry(2) Retry(4) Retry(8) Retry(16) End";
    // "Begin(5) Work(2) End" becomes "Begin(5) Work(2) Retry(1) Retry(2) Retry(4) Retry(8)
    // Retry(16) End". Absent split events are skipped, and a text without " End" at its end stays
    // as it is.
    for (std::string* events :
         {&exchange.events, exchange.splitEvents ? &*exchange.splitEvents : nullptr})
        if (events && events->ends_with(" End"))
            events->replace(events->size() - 4, 4, waits);
    exchange.failure = kClosedGracefully + "\r\n" + kGaveUpAttempts;
    return exchange;
}

WireCase followedRedirect(std::string name, std::string_view fromTarget, std::string location,
                          std::string_view toTarget) {
    // Both requests form one expected string, since the server records per connection and one
    // script plays both exchanges.
    return deliversOk({
        .name = std::move(name),
        .address = "http://{host}" + std::string(fromTarget),
        .server = {{script::request(), script::send(found(location)), script::request(),
                    script::send(kOkReply)}},
        .requests = {requestText(fromTarget, "{host}") + requestText(toTarget, "{host}")},
    });
}

void PrintTo(const WireCase& wireCase, std::ostream* out) {
    *out << wireCase.name;
}

void runWireCase(const WireCase& wireCase, Feed feed) {
    ScriptServer server(wireCase.server);
    RecordingClient client(feed);
    const GetResult result = client.get(server.fillIn(wireCase.address));
    // An idle connection kept for reuse would keep the server waiting.
    client.http.Disconnect();

    std::vector<std::string> expectedRequests;
    for (const std::string& request : wireCase.requests)
        expectedRequests.push_back(server.fillIn(request));
    EXPECT_EQ(server.finish(), expectedRequests);
    // Split events count only in a split run and only where the case gives them; otherwise both
    // feeds must show the same events.
    EXPECT_EQ(result.events, feed == Feed::Split && wireCase.splitEvents ? *wireCase.splitEvents
                                                                         : wireCase.events);
    EXPECT_EQ(result.failure, wireCase.failure);
    EXPECT_EQ(result.body.size(), wireCase.body.size());
    EXPECT_TRUE(result.body == wireCase.body) << "the body differs";
    EXPECT_EQ(result.complete, wireCase.complete);
}
