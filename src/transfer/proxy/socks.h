#pragma once

// The messages of a SOCKS5 handshake (RFC 1928), with the user name and
// password login of RFC 1929. Builders give the bytes to send; readers look
// at the bytes received so far and say whether a whole message is there.
//
//   greeting     05 count method...        methods: 00 no login, 02 password
//   choice       05 method                 FF: none of them
//   login        01 ulen user plen password
//   login reply  01 status                 00: accepted (05 for 01 taken too)
//   request      05 01 00 type address port  CONNECT; type 01 IPv4 (4
//                                          bytes), 03 name (length byte,
//                                          name), 04 IPv6 (16 bytes)
//   reply        05 code 00 type address port

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t kSocksNoLogin = 0x00;
inline constexpr uint8_t kSocksPasswordLogin = 0x02;
inline constexpr uint8_t kSocksNoAcceptableMethod = 0xff;
inline constexpr uint8_t kSocksSucceeded = 0x00;

// Offers no login, and the password login too when there is a login.
std::string socksGreeting(bool withLogin);
// User and password of at most 255 bytes each (the caller checks).
std::string socksLogin(std::string_view user, std::string_view password);
// CONNECT to a name the proxy looks up (at most 255 bytes, checked by the
// caller), or to an address: 4 or 16 bytes in network order.
std::string socksConnectToName(std::string_view name, uint16_t port);
std::string socksConnectToAddress(std::string_view addressBytes, uint16_t port);

struct SocksReply {
    enum class State { Incomplete, Complete, Malformed };
    State state = State::Incomplete;
    std::size_t size = 0; // bytes of the message, once Complete
    uint8_t value = 0;    // the method chosen, the login status or the reply code
};

SocksReply readSocksChoice(std::string_view received);
SocksReply readSocksLoginReply(std::string_view received);
SocksReply readSocksConnectReply(std::string_view received);

// The meaning of a reply code (RFC 1928, 6), e.g. "Connection refused".
std::string socksReplyText(uint8_t code);
