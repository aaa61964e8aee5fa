#pragma once

// Names to socket addresses, through the system's resolver.

#include <cstdint>
#include <string>
#include <sys/socket.h>

// Where to connect to reach `host` on `port`: an address literal of either
// family as it stands; a name (the empty one too) through the system's
// resolver, which may block: its first IPv4 address, or its first IPv6 one
// when it has no IPv4 one. Fails with the socket error of the lookup.
sockaddr_storage lookUpHost(const std::string& host, int32_t port);
