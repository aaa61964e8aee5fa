// The user interface is served while the get waits, and the connect gives up
// in time.

#include "support/wire_support.h"

using namespace script;

namespace {

TEST(Waits, MessagesAreProcessedWhileTheServerIsSilent) {
    ScriptServer server({{request(), pause(1100), send(kOkReply)}});
    RecordingClient client;
    const GetResult result = client.get("http://" + server.hostValue() + "/file.zip");
    EXPECT_EQ(result.body, "ok");
    // Waits of at most 250 ms, each followed by a round of messages.
    EXPECT_GE(client.pumps, 4);
}

TEST(Waits, MessagesAreProcessedWhileConnectingUntilTheLimit) {
    StuckListener listener;
    RecordingClient client;
    client.http.Tuning.connectLimitMs = 700;
    const GetResult result =
        client.get("http://127.0.0.1:" + std::to_string(listener.port()) + "/file.zip");
    EXPECT_EQ(result.failure, "Connect timed out.");
    // Steps of 125 ms.
    EXPECT_GE(client.pumps, 4);
}

TEST(Waits, ShorterIdleTimeOutMeansMoreRounds) {
    ScriptServer server({{request(), pause(600), send(kOkReply)}});
    RecordingClient client;
    client.antiFreeze.IdleTimeOut = 50;
    EXPECT_EQ(client.get("http://" + server.hostValue() + "/file.zip").body, "ok");
    EXPECT_GE(client.pumps, 8);
}

TEST(Waits, WithoutAnAntiFreezeTheGetStillWorks) {
    ScriptServer server({{request(), pause(300), send(kOkReply)}});
    RecordingClient client;
    client.http.AntiFreeze = nullptr;
    const GetResult result = client.get("http://" + server.hostValue() + "/file.zip");
    EXPECT_EQ(result.body, "ok");
    EXPECT_EQ(client.pumps, 0);
}

TEST(Waits, InactiveAntiFreezeProcessesNothing) {
    ScriptServer server({{request(), pause(300), send(kOkReply)}});
    RecordingClient client;
    client.antiFreeze.Active = false;
    EXPECT_EQ(client.get("http://" + server.hostValue() + "/file.zip").body, "ok");
    EXPECT_EQ(client.pumps, 0);
}

} // namespace
