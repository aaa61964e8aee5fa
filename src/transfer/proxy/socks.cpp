#include "transfer/proxy/socks.h"

namespace {

constexpr char kVersion = 0x05;
constexpr char kLoginVersion = 0x01;
constexpr char kConnect = 0x01;
constexpr char kReserved = 0x00;
constexpr uint8_t kTypeIPv4 = 0x01;
constexpr uint8_t kTypeName = 0x03;
constexpr uint8_t kTypeIPv6 = 0x04;
constexpr std::size_t kIPv4Size = 4;
constexpr std::size_t kIPv6Size = 16;
constexpr std::size_t kPortSize = 2;

uint8_t byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<uint8_t>(bytes[at]);
}

std::string withPort(std::string message, uint16_t port) {
    message += static_cast<char>(port >> 8);
    message += static_cast<char>(port & 0xff);
    return message;
}

// A two-byte answer whose first byte is `version` (or `otherVersion`).
SocksReply readPair(std::string_view received, char version, char otherVersion = 0) {
    if (received.empty())
        return {};
    if (received[0] != version && (otherVersion == 0 || received[0] != otherVersion))
        return {SocksReply::State::Malformed};
    if (received.size() < 2)
        return {};
    return {SocksReply::State::Complete, 2, byteAt(received, 1)};
}

} // namespace

std::string socksGreeting(bool withLogin) {
    std::string greeting{kVersion};
    if (withLogin)
        greeting += {2, static_cast<char>(kSocksNoLogin), static_cast<char>(kSocksPasswordLogin)};
    else
        greeting += {1, static_cast<char>(kSocksNoLogin)};
    return greeting;
}

std::string socksLogin(std::string_view user, std::string_view password) {
    std::string login{kLoginVersion};
    login += static_cast<char>(user.size());
    login += user;
    login += static_cast<char>(password.size());
    login += password;
    return login;
}

std::string socksConnectToName(std::string_view name, uint16_t port) {
    std::string request{kVersion, kConnect, kReserved, static_cast<char>(kTypeName)};
    request += static_cast<char>(name.size());
    request += name;
    return withPort(request, port);
}

std::string socksConnectToAddress(std::string_view addressBytes, uint16_t port) {
    const uint8_t type = addressBytes.size() == kIPv6Size ? kTypeIPv6 : kTypeIPv4;
    std::string request{kVersion, kConnect, kReserved, static_cast<char>(type)};
    request += addressBytes;
    return withPort(request, port);
}

SocksReply readSocksChoice(std::string_view received) {
    return readPair(received, kVersion);
}

// Servers answer the login with SOCKS's own version as often as with the
// login's.
SocksReply readSocksLoginReply(std::string_view received) {
    return readPair(received, kLoginVersion, kVersion);
}

SocksReply readSocksConnectReply(std::string_view received) {
    constexpr std::size_t kFixedSize = 4; // version, code, reserved, type
    // A refusal is whole with its code: the connection ends with it,
    // whatever address the proxy sends after it, if any.
    const SocksReply versionAndCode = readPair(received, kVersion);
    if (versionAndCode.state != SocksReply::State::Complete ||
        versionAndCode.value != kSocksSucceeded)
        return versionAndCode;
    if (received.size() < kFixedSize + 1)
        return {};
    std::size_t addressSize = 0;
    switch (byteAt(received, 3)) {
    case kTypeIPv4:
        addressSize = kIPv4Size;
        break;
    case kTypeIPv6:
        addressSize = kIPv6Size;
        break;
    case kTypeName:
        addressSize = 1 + std::size_t{byteAt(received, kFixedSize)};
        break;
    default:
        return {SocksReply::State::Malformed};
    }
    const std::size_t size = kFixedSize + addressSize + kPortSize;
    if (received.size() < size)
        return {};
    return {SocksReply::State::Complete, size, kSocksSucceeded};
}

std::string socksReplyText(uint8_t code) {
    switch (code) {
    case 0x01:
        return "general SOCKS server failure";
    case 0x02:
        return "connection not allowed by ruleset";
    case 0x03:
        return "Network unreachable";
    case 0x04:
        return "Host unreachable";
    case 0x05:
        return "Connection refused";
    case 0x06:
        return "TTL expired";
    case 0x07:
        return "Command not supported";
    case 0x08:
        return "Address type not supported";
    default:
        return "unassigned";
    }
}
