#pragma once

// The road a connection's bytes take over its socket: plain, or inside a
// TLS session. Nothing here waits: a call does what the socket allows now
// and says what the socket must become before the next try; the
// connection's waits stay the only ones.

#include "transfer/net/tls.h"

#include <cstddef>
#include <memory>
#include <sys/types.h>

class Transport {
  public:
    // One call, in the terms of a plain socket call.
    struct Step {
        // The bytes moved, 0 for a close by the peer, or -1 with the errno
        // value in `err` (EAGAIN: try again once the socket is `awaited`).
        ssize_t count = 0;
        int err = 0;
        short awaited = 0; // poll events
        // With a close: the peer ended without saying so (TLS without its
        // close_notify), so what came before may have been cut short.
        bool cut = false;
    };

    virtual ~Transport() = default;
    virtual Step send(const char* data, std::size_t count) = 0;
    virtual Step receive(char* target, std::size_t count) = 0;
    // Whether received bytes wait already, so a receive needs no wait.
    virtual bool hasPending() const = 0;
    // After the idle socket became readable: whether only messages that do
    // no harm (TLS session tickets) came, so it can carry another request.
    virtual bool onlyHarmlessMessages() = 0;
};

// Straight over the socket `fd`, which the caller keeps.
std::unique_ptr<Transport> plainTransport(int fd);
// Inside a session whose handshake is done.
std::unique_ptr<Transport> tlsTransport(std::unique_ptr<TlsSession> session);
