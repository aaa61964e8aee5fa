/*
 * Turns a host and port into one socket address by trying readings in order: dotted IPv4, IPv6
 * literal, then the system's resolver. A literal returns before the resolver is asked, so only
 * other text can block there.
 */
#include "transfer/net/lookup.h"

#include "transfer/text/address.h"
#include "transfer/text/failures.h"
#include "transfer/text/socketerrors.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

sockaddr_storage lookUpHost(const std::string& host, int32_t port) {
    sockaddr_storage peer{};
    // Both pointers view the same zeroed storage, so a return fills it for one family only.
    auto* four = reinterpret_cast<sockaddr_in*>(&peer);
    auto* six = reinterpret_cast<sockaddr_in6*>(&peer);
    const auto networkPort = htons(static_cast<uint16_t>(port));
    if (const auto quad = dottedQuad(host)) {
        four->sin_family = AF_INET;
        four->sin_port = networkPort;
        four->sin_addr.s_addr = *quad;
        return peer;
    }
    if (inet_pton(AF_INET6, host.c_str(), &six->sin6_addr) == 1) {
        six->sin6_family = AF_INET6;
        six->sin6_port = networkPort;
        return peer;
    }
    int firstResult = 0;
    int firstErr = 0;
    for (const int family : {AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (result == 0 && found) {
            std::memcpy(&peer, found->ai_addr,
                        std::min<std::size_t>(found->ai_addrlen, sizeof peer));
            freeaddrinfo(found);
            // No service was passed to getaddrinfo, so the copied address carries no port until
            // this line.
            four->sin_port = networkPort; // the same place in both families
            return peer;
        }
        if (family == AF_INET) {
            // Kept from the IPv4 lookup: when the IPv6 one fails too, the error thrown is still
            // this first one.
            firstResult = result;
            firstErr = errno;
            // Only a name without an IPv4 address is asked for an IPv6 one;
            // a resolver that failed is not asked again.
            if (result != EAI_NONAME && result != EAI_NODATA && result != EAI_ADDRFAMILY)
                break;
        }
    }
    throw EIdSocketError(socketErrorFromResolver(firstResult, firstErr));
}
