#pragma once

// The waits of a loop that reads several connections at once: one poll over
// all their sockets, so that none of them waits for another; and, while
// the loop waits on one of them alone (opening it, or reading the head of
// its answer), the others served from within that wait.

#include "transfer/net/connection.h"

#include <poll.h>
#include <vector>

// Waits at most `ms` until one of `connections` can be read (bytes, a
// close or a failure); at once when one holds received bytes already.
// Closed connections are left out. The caller processes messages after it.
void waitForAny(const std::vector<Connection*>& connections, int ms);

// Adds the sockets of the open ones among `connections` to `watched`, for
// POLLIN. False as soon as one of them holds received bytes already: then
// no wait is needed.
bool addWatched(const std::vector<Connection*>& connections, std::vector<pollfd>& watched);

// The connections read beside one that a loop waits on alone
// (Connection::setBeside): that connection's every wait also wakes when one
// of them can be read, and calls serve() after its pump.
class Beside {
  public:
    virtual ~Beside() = default;
    // The connections to watch in the next wait.
    virtual const std::vector<Connection*>& watched() = 0;
    // Reads what they have now, without waiting. It never throws: the
    // connection waited on is in the middle of an exchange of its own.
    virtual void serve() = 0;
};
