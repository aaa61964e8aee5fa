// What the typed address becomes on the wire, and the failures that come
// before anything is sent.

#include "support/wire_support.h"

using namespace script;

namespace {

WireCase sends(std::string name, std::string address, std::string_view target,
               std::string_view hostValue = "{host}") {
    return deliversOk({.name = std::move(name),
                       .address = std::move(address),
                       .server = {{request(), send(kOkReply)}},
                       .requests = {requestText(target, hostValue)}});
}

std::vector<WireCase> addressCases() {
    return {
        sends("PathAndDocument", "http://{host}/dir/file.zip", "/dir/file.zip"),
        sends("FragmentDroppedQueryKept", "http://{host}/dir/file.zip?v=1&x=2#part",
              "/dir/file.zip?v=1&x=2"),
        sends("BackslashesBecomeSlashes", "http://{host}\\dir\\file.zip", "/dir/file.zip"),
        sends("UserInformationIsNeverSent", "http://user:secret@{host}/file.zip", "/file.zip"),
        // An address with a space, as copied from a file listing, used to go
        // out raw and be refused with 400.
        sends("BytesALineMayNotHoldAreEncoded", "http://{host}/my files/\xc3\xbc%41%.zip",
              "/my%20files/%C3%BC%41%25.zip"),
        // A port before a query or a fragment used to take them into its text.
        sends("PortBeforeAQuery", "http://{host}?x=1", "/?x=1"),
        sends("PortBeforeAFragment", "http://{host}#top", "/"),
        // Another address in the query used to be taken for the scheme's mark.
        sends("AddressInTheQuery", "http://{host}/login?next=http://x/y", "/login?next=http://x/y"),
        sends("SchemeLetterCaseIgnored", "HTTP://{host}/file.zip", "/file.zip"),
        sends("OtherSchemeWithAPortSpeaksHttp", "ftp://{host}/file.zip", "/file.zip"),
        sends("NoPathAsksForTheRoot", "http://{host}", "/"),
    };
}

} // namespace

QUARROW_WIRE_CASES(AddressWire, addressCases());

namespace {

struct FailureCase {
    std::string name;
    std::string address; // "{closed}" stands for a port nobody listens on
    std::string failure;
};

void PrintTo(const FailureCase& failureCase, std::ostream* out) {
    *out << failureCase.name;
}

class FailsBeforeSending : public testing::TestWithParam<FailureCase> {};

TEST_P(FailsBeforeSending, WithThisText) {
    // A server that would take a connection, to show that none is made.
    ScriptServer server({{request(), send(kOkReply)}});
    std::string address = server.fillIn(GetParam().address);
    const std::size_t closed = address.find("{closed}");
    if (closed != std::string::npos)
        address.replace(closed, 8, std::to_string(closedPort()));
    RecordingClient client;
    const GetResult result = client.get(address);
    EXPECT_EQ(result.failure, GetParam().failure);
    EXPECT_EQ(result.events, "");
    EXPECT_TRUE(server.finish().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FailsBeforeSending,
    testing::Values(
        FailureCase{"OtherSchemeWithoutAPort", "ftp://127.0.0.1/file.zip",
                    "Unknown protocol \"ftp\": Quarrow downloads http and https addresses."},
        FailureCase{"PortNotANumber", "http://127.0.0.1:8o/file.zip",
                    "'8o' is not a valid integer value"},
        FailureCase{"EmptyPort", "http://127.0.0.1:/file.zip", "'' is not a valid integer value"},
        FailureCase{"PortOutOfRange", "http://127.0.0.1:70000/file.zip",
                    "Socket Error # 10049\r\nCannot assign requested address."},
        FailureCase{"Refused", "http://127.0.0.1:{closed}/file.zip",
                    "Socket Error # 10061\r\nConnection refused."},
        FailureCase{"UnknownHost", "http://no-such-host.invalid/file.zip",
                    "Socket Error # 11001\r\nHost not found."},
        FailureCase{"NoHostAtAll", "h/dir/file.zip", "Socket Error # 11001\r\nHost not found."}),
    [](const auto& tested) { return tested.param.name; });

} // namespace

namespace {

class IPv6Loopback : public testing::TestWithParam<Feed> {};

TEST_P(IPv6Loopback, LiteralConnectsDirectly) {
    ScriptServer server({{request(), send(kOkReply)}}, Loopback::IPv6);
    RecordingClient client(GetParam());
    const GetResult result = client.get("http://" + server.hostValue() + "/f.zip?x=1");
    client.http.Disconnect();
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(result.body, "ok");
    EXPECT_EQ(server.finish(),
              std::vector<std::string>{requestText("/f.zip?x=1", server.hostValue())});
}

INSTANTIATE_TEST_SUITE_P(Feeds, IPv6Loopback, testing::Values(Feed::Whole, Feed::Split),
                         [](const auto& tested) {
                             return tested.param == Feed::Whole ? "Whole" : "Split";
                         });

} // namespace
