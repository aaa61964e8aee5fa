// The SOCKS5 messages: the bytes we send, and how much of an answer makes a
// whole one.

#include "transfer/proxy/socks.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(Socks, RequestsAreTheseBytes) {
    EXPECT_EQ(socksGreeting(false), "\x05\x01\x00"s);
    EXPECT_EQ(socksGreeting(true), "\x05\x02\x00\x02"s);
    EXPECT_EQ(socksLogin("alice", "pw"), "\x01\x05"
                                         "alice"
                                         "\x02"
                                         "pw"s);
    EXPECT_EQ(socksLogin("", ""), "\x01\x00\x00"s);
    EXPECT_EQ(socksConnectToName("xn--bcher-kva.test", 443), "\x05\x01\x00\x03\x12"
                                                             "xn--bcher-kva.test"
                                                             "\x01\xbb"s);
    EXPECT_EQ(socksConnectToAddress("\x7f\x00\x00\x01"s, 8080),
              "\x05\x01\x00\x01\x7f\x00\x00\x01\x1f\x90"s);
    const std::string loopback6 = std::string(15, '\0') + "\x01";
    EXPECT_EQ(socksConnectToAddress(loopback6, 80), "\x05\x01\x00\x04"s + loopback6 + "\x00\x50"s);
}

struct ReplyCase {
    const char* name;
    SocksReply (*read)(std::string_view);
    std::string received;
    SocksReply::State state;
    std::size_t size;
    uint8_t value;
};

void PrintTo(const ReplyCase& row, std::ostream* out) {
    *out << row.name;
}

using State = SocksReply::State;

const ReplyCase kReplies[] = {
    {"ChoiceNothingYet", readSocksChoice, "", State::Incomplete, 0, 0},
    {"ChoiceHalf", readSocksChoice, "\x05"s, State::Incomplete, 0, 0},
    {"ChoiceNoLogin", readSocksChoice, "\x05\x00"s, State::Complete, 2, 0x00},
    {"ChoicePassword", readSocksChoice, "\x05\x02"s, State::Complete, 2, 0x02},
    {"ChoiceNone", readSocksChoice, "\x05\xff"s, State::Complete, 2, 0xff},
    {"ChoiceMoreStaysForLater", readSocksChoice, "\x05\x00\x01"s, State::Complete, 2, 0x00},
    {"ChoiceOtherVersion", readSocksChoice, "\x04"s, State::Malformed, 0, 0},
    {"ChoiceAnHttpAnswer", readSocksChoice, "HTTP/1.0 400", State::Malformed, 0, 0},
    {"LoginAccepted", readSocksLoginReply, "\x01\x00"s, State::Complete, 2, 0x00},
    {"LoginRefused", readSocksLoginReply, "\x01\x01"s, State::Complete, 2, 0x01},
    {"LoginHalf", readSocksLoginReply, "\x01"s, State::Incomplete, 0, 0},
    {"LoginOtherVersion", readSocksLoginReply, "\x04\x00"s, State::Malformed, 0, 0},
    // Servers answer RFC 1929 with SOCKS's own version byte too.
    {"LoginAcceptedAsVersion5", readSocksLoginReply, "\x05\x00"s, State::Complete, 2, 0x00},
    {"LoginRefusedAsVersion5", readSocksLoginReply, "\x05\x01"s, State::Complete, 2, 0x01},
    {"ConnectIPv4", readSocksConnectReply, "\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x38"s,
     State::Complete, 10, 0},
    {"ConnectIPv4OneShort", readSocksConnectReply, "\x05\x00\x00\x01\x7f\x00\x00\x01\x04"s,
     State::Incomplete, 0, 0},
    {"ConnectIPv6", readSocksConnectReply, "\x05\x00\x00\x04"s + std::string(16, '\1') + "\0\x50"s,
     State::Complete, 22, 0},
    {"ConnectName", readSocksConnectReply, "\x05\x00\x00\x03\x01h\x00\x50"s, State::Complete, 8, 0},
    {"ConnectNameOneShort", readSocksConnectReply, "\x05\x00\x00\x03\x02h\x00\x50"s,
     State::Incomplete, 0, 0},
    {"ConnectBeforeTheType", readSocksConnectReply, "\x05\x00\x00"s, State::Incomplete, 0, 0},
    {"ConnectUnknownType", readSocksConnectReply, "\x05\x00\x00\x09\x00"s, State::Malformed, 0, 0},
    {"RefusalIsWholeWithItsCode", readSocksConnectReply, "\x05\x05"s, State::Complete, 2, 0x05},
    {"ConnectOtherVersion", readSocksConnectReply, "\x00\x5a"s, State::Malformed, 0, 0},
};

class SocksReplyRows : public testing::TestWithParam<ReplyCase> {};

TEST_P(SocksReplyRows, ReadsAs) {
    const ReplyCase& row = GetParam();
    const SocksReply reply = row.read(row.received);
    EXPECT_EQ(reply.state, row.state);
    if (row.state == State::Complete) {
        EXPECT_EQ(reply.size, row.size);
        EXPECT_EQ(reply.value, row.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, SocksReplyRows, testing::ValuesIn(kReplies),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(Socks, ReplyCodesReadAsRfc1928NamesThem) {
    EXPECT_EQ(socksReplyText(1), "general SOCKS server failure");
    EXPECT_EQ(socksReplyText(5), "Connection refused");
    EXPECT_EQ(socksReplyText(8), "Address type not supported");
    EXPECT_EQ(socksReplyText(9), "unassigned");
}

} // namespace
