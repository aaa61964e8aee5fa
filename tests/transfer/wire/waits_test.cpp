// The user interface is served while the get waits, and the connect gives up
// in time: one row for each way the client is set up to wait.

#include "support/wire_support.h"

#include <functional>
#include <optional>
#include <string>

using namespace script;

namespace {

struct WaitCase {
    std::string name;
    // How long the server is silent before it answers kOkReply; nullopt for
    // a listener that never accepts, so the get fails at the connect limit.
    std::optional<int> silenceMs;
    std::function<void(RecordingClient&)> setUp;
    std::optional<std::string> failure; // nullopt: the body "ok" arrives
    // The rounds of messages while it waits: at least this many, or none
    // at all for 0.
    int pumps;
};

void PrintTo(const WaitCase& row, std::ostream* out) {
    *out << row.name;
}

const WaitCase kCases[] = {
    // Waits of at most 250 ms, each followed by a round of messages.
    {"MessagesAreProcessedWhileTheServerIsSilent", 1100, {}, std::nullopt, 4},
    // Steps of 125 ms.
    {"MessagesAreProcessedWhileConnectingUntilTheLimit", std::nullopt,
     [](RecordingClient& client) { client.http.Tuning.connectLimitMs = 700; }, "Connect timed out.",
     4},
    {"ShorterIdleTimeOutMeansMoreRounds", 600,
     [](RecordingClient& client) { client.antiFreeze.IdleTimeOut = 50; }, std::nullopt, 8},
    {"WithoutAnAntiFreezeTheGetStillWorks", 300,
     [](RecordingClient& client) { client.http.AntiFreeze = nullptr; }, std::nullopt, 0},
    {"InactiveAntiFreezeProcessesNothing", 300,
     [](RecordingClient& client) { client.antiFreeze.Active = false; }, std::nullopt, 0},
};

class Waits : public testing::TestWithParam<WaitCase> {};

TEST_P(Waits, ServeTheMessagesAsTheClientIsSetUp) {
    const WaitCase& row = GetParam();
    RecordingClient client;
    if (row.setUp)
        row.setUp(client);
    GetResult result;
    if (row.silenceMs) {
        ScriptServer server({{request(), pause(*row.silenceMs), send(kOkReply)}});
        result = client.get("http://" + server.hostValue() + "/file.zip");
    } else {
        StuckListener listener;
        result = client.get("http://127.0.0.1:" + std::to_string(listener.port()) + "/file.zip");
    }
    EXPECT_EQ(result.failure, row.failure);
    if (!row.failure) {
        EXPECT_EQ(result.body, "ok");
    }
    if (row.pumps == 0) {
        EXPECT_EQ(client.pumps, 0);
    } else {
        EXPECT_GE(client.pumps, row.pumps);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Waits, testing::ValuesIn(kCases),
                         [](const auto& tested) { return tested.param.name; });

} // namespace
